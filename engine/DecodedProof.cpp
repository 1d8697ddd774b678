// TEntryProver's proofs through the method decoders (every method but plain
// deflate, which has its own fast path), behind the decryption that the
// password opens, and the allowance that encoded data may exceed its plain
// length by when it cannot be decoded.

#include <algorithm>

#include "engine/DataDescriptor.h"
#include "engine/EntryProof.h"
#include "engine/EntryReasons.h"
#include "engine/MethodDecoders.h"
#include "engine/WinZipAesDecoder.h"
#include "engine/ZipCryptoDecoder.h"
#include "engine/ZipFormat.h"

namespace {

// Input is pushed to a decoder in pieces of this size, each charged as it is
// taken.
constexpr uint64_t kPushPiece = uint64_t{1} << 20;
// What deriving an AES entry's keys (1000 rounds of PBKDF2, about 0.5 ms) is
// charged, in bytes of work. Its time would be worth about 512 KiB of
// decoding, but the work limit (16 bytes for each byte of the image) must
// let through real archives of many small AES entries: 7-Zip's AES-256
// archive of 13,108 files in 84 MB needs 13,108 derivations, which 512 KiB
// each would put at five times the limit. At 64 KiB an image may cost one
// derivation for every 4 KiB of it, the work limit's pace slowed by at most
// about eight times for images that are nothing but AES headers, and only
// when a password is given.
constexpr uint64_t kKeyDerivationCost = uint64_t{64} << 10;
// What deflate adds to incompressible data: a stored block's 5-byte header
// for each block, and a few bytes for the last block's end. zlib, which most
// writers use, ends a block every 16 KiB (its default symbol buffer), not at
// the 64 KiB that a stored block could hold: 100,000 random bytes come out
// 35 bytes longer.
constexpr uint64_t kDeflateBlockSize = 16384;
constexpr uint64_t kDeflateBlockGrowth = 5;
constexpr uint64_t kDeflateEndGrowth = 8;
// What the other methods add at most: 1 % and 600 bytes (bzip2's bound, the
// largest of the methods that have one).
constexpr uint64_t kOtherGrowthDivisor = 100;
constexpr uint64_t kOtherGrowthFixed = 600;
// PKWARE strong encryption: the decryption header begins with the IV's
// length (2 bytes), the IV, and the length of the rest of the header (4
// bytes); the encrypted data is padded to the cipher's block, 16 bytes at
// most.
constexpr int kStrongIvLengthSize = 2;
constexpr int kStrongRestLengthSize = 4;
constexpr uint64_t kStrongPadding = 16;

}  // namespace

const char* TEntryProver::ProveDecoded(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes,
                                       const TEntryMethod& Method, int64_t& End, bool& Proved) {
  const int64_t Data = DataStart(Info);
  const bool Deferred = Info.GeneralFlags & kFlagDataDescriptor;
  TStreamDecoder& Inner = MethodDecoder(Method.Method);
  std::unique_ptr<TStreamDecoder> Decryption;
  if (Method.Encryption == TEncryption::enZipCrypto) {
    const uint8_t CheckByte = ZipCryptoCheckByte(Info.GeneralFlags, Info.Crc32, Info.ModTime);
    Decryption = std::make_unique<TZipCryptoDecoder>(Inner, FPassword, CheckByte);
  } else if (Method.AesStrength != 0) {
    if (!FMeter->Charge(kKeyDerivationCost)) return DeepReason::DataCorrupt;  // a verdict that means nothing
    Decryption = std::make_unique<TWinZipAesDecoder>(Inner, FPassword, Method.AesStrength);
  }
  TStreamDecoder& Decoder = Decryption ? *Decryption : Inner;
  const bool KeepsCrc = Method.AesStrength == 0 || Method.AesKeepsCrc;

  // The stream's own end tells a deferred entry's length, except stored
  // data's, which has none: its extent is found by its descriptor, as for
  // data that cannot be decoded, and then proved.
  const bool EndlessDeferred = Deferred && Method.Method == kMethodStored;
  TDescribedExtent Expected;
  if (EndlessDeferred) {
    if (const char* Reason = FindDescribedExtent(Info, Sizes, Expected)) return Reason;
  } else if (!Deferred) {
    Expected = {Info.Crc32, Sizes.Compressed, Sizes.Uncompressed, Data + static_cast<int64_t>(Sizes.Compressed)};
  }
  const bool Known = !Deferred || EndlessDeferred;
  TDecodeSetup Setup;
  Setup.MaxProduced = Known ? Expected.Uncompressed : UINT64_MAX;
  Setup.StatedLength = Deferred ? kUnknownLength : Sizes.Uncompressed;
  Setup.GeneralFlags = Info.GeneralFlags;
  const uint64_t Available = Known ? Expected.Compressed : static_cast<uint64_t>(FSize - Data);
  const TDecodeResult Result = Decode(Decoder, Data, Available, Setup);
  switch (Result.Status) {
    case TDecodeStatus::isEnded: break;
    case TDecodeStatus::isPasswordWrong: return DeepReason::PasswordWrong;
    case TDecodeStatus::isAuthenticationFailed: return DeepReason::AuthenticationFailed;
    case TDecodeStatus::isOverMemory:
    case TDecodeStatus::isUnsupported:  // a stream this program cannot decode is judged by its structure
      Proved = false;
      return JudgeUndecodable(Info, Sizes, Method, End);
    case TDecodeStatus::isUnended: return Known ? DeepReason::SizeMismatch : EntryReason::DataOutside;
    case TDecodeStatus::isTooLong: return DeepReason::SizeMismatch;
    default: return DeepReason::DataCorrupt;
  }

  if (Known) {
    if (Result.Consumed != Expected.Compressed || Result.Produced != Expected.Uncompressed)
      return DeepReason::SizeMismatch;
    if (KeepsCrc && Result.Crc != Expected.Crc) return DeepReason::CrcMismatch;
    Info.SetCentralValues(Expected.Crc, Expected.Compressed, Expected.Uncompressed);
    End = Expected.End;
    return nullptr;
  }
  // AE-2 writes 0 for the CRC, in the descriptor as in the header.
  const uint32_t Crc = KeepsCrc ? Result.Crc : 0;
  const int64_t DataEnd = Data + static_cast<int64_t>(Result.Consumed);
  const TDescriptorClaim Claim{Crc, Result.Consumed, Result.Produced, Sizes.Zip64Extra};
  const int DescriptorLength = AgreeingDescriptor(FImage, FSize, DataEnd, Claim, KeepsCrc);
  if (DescriptorLength == 0)
    return KeepsCrc && AgreeingDescriptor(FImage, FSize, DataEnd, Claim, false) ? DeepReason::CrcMismatch
                                                                               : DeepReason::DescriptorMismatch;
  Info.SetCentralValues(Crc, Result.Consumed, Result.Produced);
  End = DataEnd + DescriptorLength;
  return nullptr;
}

// The bytes that encoded data of Uncompressed plain bytes may take beyond
// them: the encryption's own (salt, header, code) and the method's growth on
// incompressible data. HeaderFits is cleared when the encryption's header
// cannot fit in Compressed bytes.
uint64_t TEntryProver::EncodingAllowance(const TFileInfo& Info, const TEntryMethod& Method, uint64_t Uncompressed,
                                         uint64_t Compressed, bool& HeaderFits) {
  uint64_t Encryption = 0;
  switch (Method.Encryption) {
    case TEncryption::enNone:
    case TEncryption::enAesUnknown: break;
    case TEncryption::enZipCrypto: Encryption = kTraditionalHeaderSize; break;
    case TEncryption::enAes128:
    case TEncryption::enAes192:
    case TEncryption::enAes256:
      Encryption = TWinZipAesDecoder::SaltSize(Method.AesStrength) + kAesVerifierSize + kAesAuthenticationSize;
      break;
    case TEncryption::enStrong: {
      // The decryption header states its own length.
      const int64_t Data = DataStart(Info);
      const uint64_t Room = std::min<uint64_t>(Compressed, static_cast<uint64_t>(FSize - Data));
      HeaderFits = false;
      if (Room < kStrongIvLengthSize) return 0;
      const uint64_t IvLength = GetU16(FImage + Data);
      const uint64_t RestAt = kStrongIvLengthSize + IvLength;
      if (Room < RestAt + kStrongRestLengthSize) return 0;
      const uint64_t Header = RestAt + kStrongRestLengthSize + GetU32(FImage + Data + RestAt);
      if (Header > Compressed) return 0;
      HeaderFits = true;
      Encryption = Header + kStrongPadding;
      break;
    }
  }
  uint64_t Growth = 0;
  if (Method.Method == kMethodDeflated || Method.Method == kMethodDeflate64)
    Growth = kDeflateBlockGrowth * (Uncompressed / kDeflateBlockSize + 1) + kDeflateEndGrowth;
  else if (Method.Method != kMethodStored)
    Growth = Uncompressed / kOtherGrowthDivisor + kOtherGrowthFixed;
  return Encryption + Growth;
}

// Pushes the stream at Data through Decoder, charging the meter for every
// byte it takes and every byte it gives; stops soon after the meter says so,
// with isCancelled.
TDecodeResult TEntryProver::Decode(TStreamDecoder& Decoder, int64_t Data, uint64_t Available, TDecodeSetup Setup) {
  std::atomic<bool> Stop{false};
  TWorkMeter& Meter = *FMeter;
  Setup.Cancel = &Stop;
  Setup.Sink = [&Meter, &Stop](const uint8_t*, size_t Length) {
    if (!Meter.Charge(Length)) Stop.store(true, std::memory_order_relaxed);
  };
  Decoder.Start(Setup);
  for (uint64_t Done = 0; Done < Available && !Decoder.Done();) {
    const size_t Piece = static_cast<size_t>(std::min(kPushPiece, Available - Done));
    const size_t Taken = Decoder.Push(FImage + Data + Done, Piece);
    Done += Piece;
    if (!Meter.Charge(Taken)) Stop.store(true, std::memory_order_relaxed);
    if (Stop.load(std::memory_order_relaxed)) break;
  }
  return Decoder.Finish();
}

TStreamDecoder& TEntryProver::MethodDecoder(uint16_t Method) {
  auto& Decoder = FDecoders[Method];
  if (!Decoder) Decoder = MakeMethodDecoder(Method);
  return *Decoder;
}
