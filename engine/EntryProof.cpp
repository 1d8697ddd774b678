#include "engine/EntryProof.h"

#include <algorithm>
#include <optional>

#include <openssl/crypto.h>

#include "engine/DataDescriptor.h"
#include "engine/EntryName.h"
#include "engine/EntryReasons.h"
#include "engine/MethodDecoders.h"
#include "engine/NextRecord.h"
#include "engine/ZipFormat.h"

namespace {

// Stored data is read in pieces of this size, each charged before it is
// read, so that a proof stops soon once it must.
constexpr uint64_t kPiece = uint64_t{1} << 20;
// A deflate stream may end this many bytes before the stated compressed
// size: padding that some writers leave after it, which every reader skips.
constexpr uint64_t kMaxDeflatePadding = 32;

}  // namespace

TEntryProver::TEntryProver(const uint8_t* Image, int64_t Size, std::string_view Password)
    : FImage(Image), FSize(Size), FPassword(Password) {
  FSearch.Attach(Image, Size);
  FSearch.BuildSkipTables();
}

TEntryProver::~TEntryProver() { OPENSSL_cleanse(FPassword.data(), FPassword.size()); }

TEntryProof TEntryProver::Prove(int64_t Offset, const std::atomic<bool>& Cancel, int64_t Allowance) {
  TEntryProof Proof;
  Proof.Info = std::make_unique<TFileInfo>();
  TFileInfo& Info = *Proof.Info;
  Info.ReadLocalFields(FImage + Offset + 4);
  Info.InputOffset = Offset;
  Info.LocalHeaderOffset = static_cast<uint32_t>(Offset);
  int64_t End = 0;
  TWorkMeter Meter(Cancel, Allowance);
  FMeter = &Meter;
  Proof.Reason = Judge(Info, End, Proof.Proved);
  // An empty entry's CRC-32 proves nothing of its name, which then passes
  // only as the structural judge takes names: free of control bytes. A hit
  // name length would otherwise keep a name that swallows the headers after it.
  if (Proof.Reason == nullptr && Info.UncompressedSize64 == 0)
    Proof.Reason = CheckEntryName(FImage, FSize, Offset + kLocalHeaderSize, Info.NameLength, 0);
  FMeter = nullptr;
  Proof.Cost = Meter.Spent();
  Proof.Exhausted = Meter.Exhausted();
  if (Proof.Reason == nullptr) {
    Proof.End = End;
    Info.LocalPartLength = End - Offset;
  }
  return Proof;
}

TEntryProof TEntryProver::ProveData(const TFileInfo& Claim, int64_t Data, uint64_t Compressed,
                                    uint64_t Uncompressed, const std::atomic<bool>& Cancel, int64_t Allowance) {
  TEntryProof Proof;
  Proof.Info = std::make_unique<TFileInfo>(Claim);
  TFileInfo& Info = *Proof.Info;
  Info.GeneralFlags &= ~kFlagDataDescriptor;  // the sizes are known
  // Only plain data: the encryption's own fields are in the local header,
  // which the central directory was asked in for because it failed.
  const TEntryMethod Method{Claim.CompressionMethod, TEncryption::enNone};
  const bool Decodable = !(Claim.GeneralFlags & kFlagEncrypted) && CanDecode(Method);
  if (!Decodable) {
    Proof.Reason = DeepReason::MethodUnknown;
    return Proof;
  }
  if (Data < 0 || Data > FSize || Compressed > static_cast<uint64_t>(FSize - Data)) {
    Proof.Reason = EntryReason::DataOutside;
    return Proof;
  }
  TWorkMeter Meter(Cancel, Allowance);
  FMeter = &Meter;
  FDataAt = Data;
  const TFileInfo::TStatedSizes Sizes{Compressed, Uncompressed, false};
  int64_t End = 0;
  Proof.Proved = true;
  if (Method.Method == kMethodStored)
    Proof.Reason = ProveStored(Info, Sizes, End);
  else if (Method.Method == kMethodDeflated)
    Proof.Reason = ProveDeflated(Info, Sizes, End);
  else
    Proof.Reason = ProveDecoded(Info, Sizes, Method, End, Proof.Proved);
  FDataAt = -1;
  FMeter = nullptr;
  Proof.Cost = Meter.Spent();
  Proof.Exhausted = Meter.Exhausted();
  if (Proof.Reason == nullptr) Proof.End = End;
  return Proof;
}

// One rule, one early return; the first that fails names the verdict.
// A name may be of any length, and may hold control bytes where the data's
// CRC will prove the entry: the name then passes as it stands.
const char* TEntryProver::Judge(TFileInfo& Info, int64_t& End, bool& Proved) {
  const TEntryMethod Method = MethodOf(Info, FImage, FSize);
  const bool Deferred = Info.GeneralFlags & kFlagDataDescriptor;
  const bool Decodable = CanDecode(Method);
  const int64_t NameAt = Info.InputOffset + kLocalHeaderSize;
  if (const char* Reason = CheckEntryName(FImage, FSize, NameAt, Info.NameLength, 0, Decodable)) return Reason;
  Info.EntryName.assign(reinterpret_cast<const char*>(FImage + NameAt), Info.NameLength);
  if (DataStart(Info) > FSize) return EntryReason::DataOutside;  // the extra field must lie inside the image
  if ((Info.VersionNeeded & 0xFF) > kLatestVersion) return DeepReason::VersionUnknown;  // a version that exists

  const TFileInfo::TStatedSizes Sizes = Info.StatedSizes(FImage, FSize);
  if (!Decodable) return JudgeUndecodable(Info, Sizes, Method, End);
  if (!Deferred && Sizes.Compressed > static_cast<uint64_t>(FSize - DataStart(Info)))
    return EntryReason::DataOutside;  // the stated data must lie inside the image
  Proved = true;
  if (Method.Encryption == TEncryption::enNone && Method.Method == kMethodStored) return ProveStored(Info, Sizes, End);
  if (Method.Encryption == TEncryption::enNone && Method.Method == kMethodDeflated)
    return ProveDeflated(Info, Sizes, End);  // through ISA-L, the fast path for most entries
  return ProveDecoded(Info, Sizes, Method, End, Proved);
}

// A method with a decoder here, not encrypted or encrypted in a way that the
// password opens.
bool TEntryProver::CanDecode(const TEntryMethod& Method) const {
  if (!HasMethodDecoder(Method.Method)) return false;
  switch (Method.Encryption) {
    case TEncryption::enNone: return true;
    case TEncryption::enZipCrypto:
    case TEncryption::enAes128:
    case TEncryption::enAes192:
    case TEncryption::enAes256: return !FPassword.empty();
    default: return false;
  }
}

const char* TEntryProver::ProveStored(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End) {
  if (Info.GeneralFlags & kFlagDataDescriptor) return ProveStoredDeferred(Info, Sizes, End);
  const int64_t Data = DataStart(Info);
  if (Sizes.Compressed != Sizes.Uncompressed) return DeepReason::SizeMismatch;
  const uint32_t Crc = CrcOf(Data, Sizes.Compressed);
  if (Crc != Info.Crc32) return ProveStoredWide(Info, Sizes, Crc, End) ? nullptr : DeepReason::CrcMismatch;
  Info.SetCentralValues(Crc, Sizes.Compressed, Sizes.Uncompressed);
  End = Data + static_cast<int64_t>(Sizes.Compressed);
  return nullptr;
}

// Stored data with a descriptor after it may hold anything, descriptors
// included, so what the header still states (some writers put the true sizes
// and CRC there as well) is held to; only where it states nothing is the end
// searched for.
const char* TEntryProver::ProveStoredDeferred(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End) {
  const int64_t Data = DataStart(Info);
  // Zeros, and all ones without a ZIP64 value, state nothing.
  auto Stated = [](uint64_t Size) { return Size != 0 && Size != kMax32; };
  const std::optional<uint32_t> StatedCrc = Info.Crc32 != 0 ? std::optional<uint32_t>(Info.Crc32) : std::nullopt;
  if (Stated(Sizes.Compressed) || Stated(Sizes.Uncompressed)) {
    if (Stated(Sizes.Compressed) && Stated(Sizes.Uncompressed) && Sizes.Compressed != Sizes.Uncompressed)
      return DeepReason::SizeMismatch;
    const uint64_t Length = Stated(Sizes.Compressed) ? Sizes.Compressed : Sizes.Uncompressed;
    if (Length > static_cast<uint64_t>(FSize - Data)) return EntryReason::DataOutside;
    const uint32_t Crc = CrcOf(Data, Length);
    if (StatedCrc && Crc != *StatedCrc) return DeepReason::CrcMismatch;
    const int64_t DataEnd = Data + static_cast<int64_t>(Length);
    const int DescriptorLength =
        AgreeingDescriptor(FImage, FSize, DataEnd, TDescriptorClaim{Crc, Length, Length, Sizes.Zip64Extra}, true);
    if (DescriptorLength == 0) return DeepReason::DescriptorMismatch;  // the descriptor must say the same
    Info.SetCentralValues(Crc, Length, Length);
    End = DataEnd + DescriptorLength;
    return nullptr;
  }
  int64_t DataEnd = 0;
  uint32_t Crc = 0;
  if (!FindStoredDataEnd(FImage, FSize, Data, Sizes.Zip64Extra, StatedCrc, *FMeter, DataEnd, End, Crc))
    return EntryReason::NoDescriptor;  // no descriptor agrees with the bytes before it
  const uint64_t Length = static_cast<uint64_t>(DataEnd - Data);
  Info.SetCentralValues(Crc, Length, Length);
  return nullptr;
}

// The stream's own end tells the compressed length; where the header states
// the sizes, the stream must end exactly there.
const char* TEntryProver::ProveDeflated(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, int64_t& End) {
  using TStatus = TInflater::TStatus;
  const int64_t Data = DataStart(Info);
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    const auto Result = Inflate(Data, static_cast<uint64_t>(FSize - Data), UINT64_MAX);
    if (Result.Status == TStatus::isUnended) return EntryReason::DataOutside;
    if (Result.Status != TStatus::isEnded) return DeepReason::DataCorrupt;
    const int64_t DataEnd = Data + static_cast<int64_t>(Result.Consumed);
    const TDescriptorClaim Claim{Result.Crc, Result.Consumed, Result.Produced, Sizes.Zip64Extra};
    const int DescriptorLength = AgreeingDescriptor(FImage, FSize, DataEnd, Claim, true);
    if (DescriptorLength == 0)
      return AgreeingDescriptor(FImage, FSize, DataEnd, Claim, false) ? DeepReason::CrcMismatch
                                                                       : DeepReason::DescriptorMismatch;
    Info.SetCentralValues(Result.Crc, Result.Consumed, Result.Produced);
    End = DataEnd + DescriptorLength;
    return nullptr;
  }
  const auto Result = Inflate(Data, Sizes.Compressed, Sizes.Uncompressed);
  if (Result.Status == TStatus::isCorrupt || Result.Status == TStatus::isStopped) return DeepReason::DataCorrupt;
  if (Result.Status == TStatus::isUnended || Result.Status == TStatus::isTooLong)
    return ProveDeflatedWide(Info, Sizes, Result.Status == TStatus::isTooLong, End) ? nullptr
                                                                                   : DeepReason::SizeMismatch;
  // The stream may end a little before the stated size, where the stated
  // extent is borne out by what follows it.
  const bool Padded = Result.Consumed < Sizes.Compressed && Sizes.Compressed - Result.Consumed <= kMaxDeflatePadding &&
                      RecordOrEndAt(FImage, FSize, Data + static_cast<int64_t>(Sizes.Compressed));
  if ((Result.Consumed != Sizes.Compressed && !Padded) || Result.Produced != Sizes.Uncompressed)
    return DeepReason::SizeMismatch;
  if (Result.Crc != Info.Crc32) return DeepReason::CrcMismatch;
  Info.SetCentralValues(Result.Crc, Sizes.Compressed, Sizes.Uncompressed);
  End = Data + static_cast<int64_t>(Sizes.Compressed);
  return nullptr;
}

// The structural judge's rules for data that cannot be decoded here: the
// extent as stated, or up to the first descriptor signature after the data,
// which must sit right where its compressed size says; the compressed size
// may pass the uncompressed one by what the encryption and the method add.
// What the header says of the data must hold as far as it can be seen: a
// method the format defines, and no plain data under a header that calls it
// otherwise.
const char* TEntryProver::JudgeUndecodable(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes,
                                           const TEntryMethod& Method, int64_t& End) {
  if (!MethodDefined(Info.CompressionMethod)) return DeepReason::MethodUnknown;
  if (Method.Encryption == TEncryption::enAesUnknown) return DeepReason::AesExtraMissing;
  if (Method.AesStrength != 0 && !MethodDefined(Method.Method)) return DeepReason::MethodUnknown;
  TDescribedExtent Extent;
  if (const char* Reason = FindDescribedExtent(Info, Sizes, Extent)) return Reason;
  bool HeaderFits = true;
  const uint64_t Allowance = EncodingAllowance(Info, Method, Extent.Uncompressed, Extent.Compressed, HeaderFits);
  if (!HeaderFits) return EntryReason::SizesImplausible;  // the encryption's header must fit the data
  if (Extent.Compressed > Allowance && Extent.Compressed - Allowance > Extent.Uncompressed)
    return EntryReason::SizesImplausible;
  const int64_t Data = DataStart(Info);
  if (ProvesAsPlain(Data, Extent.Compressed, Extent.Uncompressed, Extent.Crc)) return DeepReason::HeaderContradicted;
  Info.SetCentralValues(Extent.Crc, Extent.Compressed, Extent.Uncompressed);
  End = Extent.End;
  return nullptr;
}

// An AES entry written by a streaming writer (AE-2) has 0 for its CRC in the
// descriptor too, so the descriptor is found by its place alone.
const char* TEntryProver::FindDescribedExtent(const TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes,
                                              TDescribedExtent& Extent) {
  const int64_t Data = DataStart(Info);
  Extent.Crc = Info.Crc32;
  Extent.Compressed = Sizes.Compressed;
  Extent.Uncompressed = Sizes.Uncompressed;
  if (!(Info.GeneralFlags & kFlagDataDescriptor)) {
    if (Sizes.Compressed > static_cast<uint64_t>(FSize - Data)) return EntryReason::DataOutside;
    Extent.End = Data + static_cast<int64_t>(Sizes.Compressed);
    return nullptr;
  }
  const int64_t At = DescriptorSignatureAfter(Data);
  if (FSize - At < kDescriptorSize) return EntryReason::NoDescriptor;  // the data must be followed by a descriptor
  // Its sizes take 4 bytes each, or 8 in a ZIP64 entry's descriptor.
  const uint64_t Length = static_cast<uint64_t>(At - Data);
  const int WideSize = kDescriptorSize + 8;
  int Placed = 0;  // the length of the form whose compressed size is the data's length
  for (const bool Wide : {Sizes.Zip64Extra, !Sizes.Zip64Extra}) {
    if (Wide && FSize - At >= WideSize && GetU64(FImage + At + 8) == Length) {
      Placed = WideSize;
      Extent.Uncompressed = GetU64(FImage + At + 16);
    } else if (!Wide && GetU32(FImage + At + 8) == Length) {
      Placed = kDescriptorSize;
      Extent.Uncompressed = GetU32(FImage + At + 12);
    }
    if (Placed != 0) break;
  }
  if (Placed == 0) return EntryReason::DescriptorMisplaced;  // right after its data
  Extent.Crc = GetU32(FImage + At + 4);
  Extent.Compressed = Length;
  Extent.End = At + Placed;
  return nullptr;
}

// Whether the data is stored or deflated data of the stated CRC and sizes.
// Encrypted or otherwise compressed data never is, so a header that says it
// is has had its flags or method damaged. Empty data proves nothing.
bool TEntryProver::ProvesAsPlain(int64_t Data, uint64_t Compressed, uint64_t Uncompressed, uint32_t Crc) {
  if (Compressed == 0) return false;
  if (Compressed == Uncompressed && CrcOf(Data, Compressed) == Crc) return true;
  const auto Result = Inflate(Data, Compressed, Uncompressed);
  return Result.Status == TInflater::TStatus::isEnded && Result.Consumed == Compressed &&
         Result.Produced == Uncompressed && Result.Crc == Crc;
}

uint32_t TEntryProver::CrcOf(int64_t Data, uint64_t Length, uint32_t Crc) {
  for (uint64_t Done = 0; Done < Length; Done += kPiece) {
    const uint64_t Piece = std::min(kPiece, Length - Done);
    if (!FMeter->Charge(Piece)) break;
    Crc = UpdateCrc32(Crc, FImage + Data + Done, Piece);
  }
  return Crc;
}

TInflater::TResult TEntryProver::Inflate(int64_t Data, uint64_t Available, uint64_t MaxProduced) {
  if (!FInflater) FInflater = std::make_unique<TInflater>();
  return FInflater->Inflate(FImage + Data, Available, MaxProduced, *FMeter);
}

// The first data descriptor signature at or after From that lies inside the
// image, or the image's size when there is none; searched piece by piece, each
// charged.
int64_t TEntryProver::DescriptorSignatureAfter(int64_t From) {
  while (FSize - From >= 4) {
    const int64_t Limit = std::min<int64_t>(FSize, From + static_cast<int64_t>(kPiece));
    const int64_t Found = FSearch.FindDescriptorSignature(From, Limit);
    if (Found >= 0) {
      FMeter->Charge(static_cast<uint64_t>(Found + 4 - From));
      return Found;
    }
    if (!FMeter->Charge(static_cast<uint64_t>(Limit - From)) || Limit == FSize) break;
    From = Limit - 3;  // a signature may begin in the piece's last three bytes
  }
  return FSize;
}

int64_t TEntryProver::StatedEnd(int64_t Offset) const {
  TFileInfo Info;
  Info.ReadLocalFields(FImage + Offset + 4);
  Info.InputOffset = Offset;
  const int64_t Data = DataStart(Info);
  if ((Info.GeneralFlags & kFlagDataDescriptor) || Data > FSize) return Offset + 1;
  const uint64_t Compressed = Info.StatedSizes(FImage, FSize).Compressed;
  if (Compressed > static_cast<uint64_t>(FSize - Data)) return Offset + 1;
  return Data + static_cast<int64_t>(Compressed);
}

int64_t TEntryProver::ConfirmedEnd(int64_t Offset) const {
  const int64_t End = StatedEnd(Offset);
  return End != Offset + 1 && RecordOrEndAt(FImage, FSize, End) ? End : -1;
}

int64_t TEntryProver::DataStart(const TFileInfo& Info) const {
  if (FDataAt >= 0) return FDataAt;
  return Info.InputOffset + kLocalHeaderSize + Info.NameLength + Info.ExtraLength;
}
