#include "engine/EntryProof.h"

#include <algorithm>

#include "engine/DataDescriptor.h"
#include "engine/EntryName.h"
#include "engine/EntryReasons.h"
#include "engine/ZipFormat.h"

namespace {

// Stored data's CRC is computed in pieces of this size, so that a cancelled
// proof stops soon.
constexpr uint64_t kCrcPiece = uint64_t{16} << 20;

// The central directory's values for an intact entry: 32-bit fields where
// they fit, a ZIP64 extra field otherwise.
void SetCentralValues(TFileInfo& Info, uint32_t Crc, uint64_t Compressed, uint64_t Uncompressed) {
  Info.Crc32 = Crc;
  Info.Zip64Sizes = Compressed >= kMax32 || Uncompressed >= kMax32;
  Info.CompressedSize64 = Compressed;
  Info.UncompressedSize64 = Uncompressed;
  Info.CompressedSize = Info.Zip64Sizes ? kMax32 : static_cast<uint32_t>(Compressed);
  Info.UncompressedSize = Info.Zip64Sizes ? kMax32 : static_cast<uint32_t>(Uncompressed);
}

}  // namespace

TEntryProver::TEntryProver(const uint8_t* Image, int64_t Size) : FImage(Image), FSize(Size) {
  FSearch.Attach(Image, Size);
  FSearch.BuildSkipTables();
}

TEntryProof TEntryProver::Prove(int64_t Offset, const std::atomic<bool>& Cancel) {
  TEntryProof Proof;
  Proof.Info = std::make_unique<TFileInfo>();
  TFileInfo& Info = *Proof.Info;
  Info.ReadLocalFields(FImage + Offset + 4);
  Info.InputOffset = Offset;
  Info.LocalHeaderOffset = static_cast<uint32_t>(Offset);
  int64_t End = 0;
  FCost = 0;
  Proof.Reason = Judge(Info, Cancel, End, Proof.Proved);
  Proof.Cost = FCost;
  if (Proof.Reason == nullptr) {
    Proof.End = End;
    Info.LocalPartLength = End - Offset;
  }
  return Proof;
}

// One rule, one early return; the first that fails names the verdict.
const char* TEntryProver::Judge(TFileInfo& Info, const std::atomic<bool>& Cancel, int64_t& End, bool& Proved) {
  const int64_t NameAt = Info.InputOffset + kLocalHeaderSize;
  if (const char* Reason = CheckEntryName(FImage, FSize, NameAt, Info.NameLength, 0)) return Reason;  // of any length
  Info.EntryName.assign(reinterpret_cast<const char*>(FImage + NameAt), Info.NameLength);
  if (DataStart(Info) > FSize) return EntryReason::DataOutside;  // the extra field must lie inside the image
  if ((Info.VersionNeeded & 0xFF) > kLatestVersion) return DeepReason::VersionUnknown;  // a version that exists

  const TSizes Sizes = StatedSizes(Info);
  const bool Encrypted = Info.GeneralFlags & kFlagEncrypted;
  const bool Deferred = Info.GeneralFlags & kFlagDataDescriptor;
  const bool Decodable = Info.CompressionMethod == kMethodStored || Info.CompressionMethod == kMethodDeflated;
  if (Encrypted || !Decodable) return JudgeUndecodable(Info, Sizes, Cancel, End);
  if (!Deferred && Sizes.Compressed > static_cast<uint64_t>(FSize - DataStart(Info)))
    return EntryReason::DataOutside;  // the stated data must lie inside the image
  Proved = true;
  return Info.CompressionMethod == kMethodStored ? ProveStored(Info, Sizes, Cancel, End)
                                                 : ProveDeflated(Info, Sizes, Cancel, End);
}

const char* TEntryProver::ProveStored(TFileInfo& Info, const TSizes& Sizes, const std::atomic<bool>& Cancel,
                                      int64_t& End) {
  const int64_t Data = DataStart(Info);
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    int64_t DataEnd = 0, Searched = 0;
    uint32_t Crc = 0;
    const bool Found = FindStoredDataEnd(FImage, FSize, Data, Sizes.Zip64Extra, Cancel, DataEnd, End, Crc, Searched);
    FCost += Searched;
    if (!Found) return EntryReason::NoDescriptor;  // no descriptor agrees with the bytes before it
    const uint64_t Length = static_cast<uint64_t>(DataEnd - Data);
    SetCentralValues(Info, Crc, Length, Length);
    return nullptr;
  }
  if (Sizes.Compressed != Sizes.Uncompressed) return DeepReason::SizeMismatch;
  const uint32_t Crc = CrcOf(Data, Sizes.Compressed, Cancel);
  if (Crc != Info.Crc32) return DeepReason::CrcMismatch;
  SetCentralValues(Info, Crc, Sizes.Compressed, Sizes.Uncompressed);
  End = Data + static_cast<int64_t>(Sizes.Compressed);
  return nullptr;
}

// The stream's own end tells the compressed length; where the header states
// the sizes, the stream must end exactly there.
const char* TEntryProver::ProveDeflated(TFileInfo& Info, const TSizes& Sizes, const std::atomic<bool>& Cancel,
                                        int64_t& End) {
  using TStatus = TInflater::TStatus;
  const int64_t Data = DataStart(Info);
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    const auto Result = Inflate(Data, static_cast<uint64_t>(FSize - Data), UINT64_MAX, Cancel);
    if (Result.Status == TStatus::isUnended) return EntryReason::DataOutside;
    if (Result.Status != TStatus::isEnded) return DeepReason::DataCorrupt;
    const int64_t DataEnd = Data + static_cast<int64_t>(Result.Consumed);
    const TDescriptorClaim Claim{Result.Crc, Result.Consumed, Result.Produced, Sizes.Zip64Extra};
    const int DescriptorLength = AgreeingDescriptor(FImage, FSize, DataEnd, Claim, true);
    if (DescriptorLength == 0)
      return AgreeingDescriptor(FImage, FSize, DataEnd, Claim, false) ? DeepReason::CrcMismatch
                                                                       : DeepReason::DescriptorMismatch;
    SetCentralValues(Info, Result.Crc, Result.Consumed, Result.Produced);
    End = DataEnd + DescriptorLength;
    return nullptr;
  }
  const auto Result = Inflate(Data, Sizes.Compressed, Sizes.Uncompressed, Cancel);
  if (Result.Status == TStatus::isCorrupt || Result.Status == TStatus::isCancelled) return DeepReason::DataCorrupt;
  if (Result.Status != TStatus::isEnded || Result.Consumed != Sizes.Compressed ||
      Result.Produced != Sizes.Uncompressed)
    return DeepReason::SizeMismatch;
  if (Result.Crc != Info.Crc32) return DeepReason::CrcMismatch;
  SetCentralValues(Info, Result.Crc, Sizes.Compressed, Sizes.Uncompressed);
  End = Data + static_cast<int64_t>(Sizes.Compressed);
  return nullptr;
}

// The structural judge's rules for data that cannot be decoded here: the
// extent as stated, or up to the first descriptor signature after the data,
// which must sit right where its compressed size says; the compressed size
// may pass the uncompressed one by what the encryption adds. What the header
// says of the data must hold as far as it can be seen: a method the format
// defines, and no plain data under a header that calls it otherwise.
const char* TEntryProver::JudgeUndecodable(TFileInfo& Info, const TSizes& Sizes, const std::atomic<bool>& Cancel,
                                           int64_t& End) {
  const uint16_t Method = Info.CompressionMethod;
  if (Method != kMethodStored && Method != kMethodDeflated &&
      std::find(std::begin(kOtherMethods), std::end(kOtherMethods), Method) == std::end(kOtherMethods))
    return DeepReason::MethodUnknown;
  uint64_t Overhead = 0;
  if (Info.GeneralFlags & kFlagEncrypted) {
    if (Info.CompressionMethod == kMethodAes) {
      uint16_t Length = 0;
      const uint8_t* Aes = ExtraField(Info, kAesExtraId, Length);
      const int Strength = Aes && Length >= kAesExtraSize ? Aes[kAesStrengthAt] : 0;
      if (Strength < 1 || Strength > 3) return DeepReason::AesExtraMissing;
      const uint64_t Salt = 4 + 4 * static_cast<uint64_t>(Strength);  // 8, 12 or 16 bytes
      Overhead = Salt + kAesVerifierSize + kAesAuthenticationSize;
    } else {
      Overhead = kTraditionalHeaderSize;
    }
  }

  const int64_t Data = DataStart(Info);
  uint32_t Crc = Info.Crc32;
  uint64_t Compressed = Sizes.Compressed, Uncompressed = Sizes.Uncompressed;
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    const int64_t Found = FSearch.FindDescriptorSignature(Data);
    const int64_t At = Found >= 0 ? Found : FSize;
    FCost += At - Data;
    if (FSize - At < kDescriptorSize) return EntryReason::NoDescriptor;  // the data must be followed by a descriptor
    // Its sizes take 4 bytes each, or 8 in a ZIP64 entry's descriptor.
    const uint64_t Length = static_cast<uint64_t>(At - Data);
    const int WideSize = kDescriptorSize + 8;
    int Placed = 0;  // the length of the form whose compressed size is the data's length
    for (const bool Wide : {Sizes.Zip64Extra, !Sizes.Zip64Extra}) {
      if (Wide && FSize - At >= WideSize && GetU64(FImage + At + 8) == Length) {
        Placed = WideSize;
        Uncompressed = GetU64(FImage + At + 16);
      } else if (!Wide && GetU32(FImage + At + 8) == Length) {
        Placed = kDescriptorSize;
        Uncompressed = GetU32(FImage + At + 12);
      }
      if (Placed != 0) break;
    }
    if (Placed == 0) return EntryReason::DescriptorMisplaced;  // right after its data
    Crc = GetU32(FImage + At + 4);
    Compressed = Length;
    End = At + Placed;
  } else {
    if (Sizes.Compressed > static_cast<uint64_t>(FSize - Data)) return EntryReason::DataOutside;
    End = Data + static_cast<int64_t>(Sizes.Compressed);
  }
  if (Compressed > Overhead && Compressed - Overhead > Uncompressed) return EntryReason::SizesImplausible;
  if (ProvesAsPlain(Data, Compressed, Uncompressed, Crc, Cancel)) return DeepReason::HeaderContradicted;
  SetCentralValues(Info, Crc, Compressed, Uncompressed);
  return nullptr;
}

// Whether the data is stored or deflated data of the stated CRC and sizes.
// Encrypted or otherwise compressed data never is, so a header that says it
// is has had its flags or method damaged. Empty data proves nothing.
bool TEntryProver::ProvesAsPlain(int64_t Data, uint64_t Compressed, uint64_t Uncompressed, uint32_t Crc,
                                 const std::atomic<bool>& Cancel) {
  if (Compressed == 0) return false;
  if (Compressed == Uncompressed && CrcOf(Data, Compressed, Cancel) == Crc) return true;
  const auto Result = Inflate(Data, Compressed, Uncompressed, Cancel);
  return Result.Status == TInflater::TStatus::isEnded && Result.Consumed == Compressed &&
         Result.Produced == Uncompressed && Result.Crc == Crc;
}

uint32_t TEntryProver::CrcOf(int64_t Data, uint64_t Length, const std::atomic<bool>& Cancel) {
  FCost += static_cast<int64_t>(Length);
  uint32_t Crc = 0;
  for (uint64_t Done = 0; Done < Length && !Cancel.load(std::memory_order_relaxed); Done += kCrcPiece)
    Crc = UpdateCrc32(Crc, FImage + Data + Done, std::min(kCrcPiece, Length - Done));
  return Crc;
}

TInflater::TResult TEntryProver::Inflate(int64_t Data, uint64_t Available, uint64_t MaxProduced,
                                         const std::atomic<bool>& Cancel) {
  if (!FInflater) FInflater = std::make_unique<TInflater>();
  const TInflater::TResult Result = FInflater->Inflate(FImage + Data, Available, MaxProduced, Cancel);
  FCost += static_cast<int64_t>(Result.Consumed);
  return Result;
}

int64_t TEntryProver::StatedEnd(int64_t Offset) const {
  TFileInfo Info;
  Info.ReadLocalFields(FImage + Offset + 4);
  Info.InputOffset = Offset;
  const int64_t Data = DataStart(Info);
  if ((Info.GeneralFlags & kFlagDataDescriptor) || Data > FSize) return Offset + 1;
  const uint64_t Compressed = StatedSizes(Info).Compressed;
  if (Compressed > static_cast<uint64_t>(FSize - Data)) return Offset + 1;
  return Data + static_cast<int64_t>(Compressed);
}

int64_t TEntryProver::DataStart(const TFileInfo& Info) const {
  return Info.InputOffset + kLocalHeaderSize + Info.NameLength + Info.ExtraLength;
}

// A ZIP64 extra field holds the sizes whose header fields are all ones, the
// uncompressed size first. Without one, all ones is a size like any other.
TEntryProver::TSizes TEntryProver::StatedSizes(const TFileInfo& Info) const {
  TSizes Sizes;
  Sizes.Compressed = Info.CompressedSize;
  Sizes.Uncompressed = Info.UncompressedSize;
  uint16_t Length = 0;
  const uint8_t* Zip64 = ExtraField(Info, kZip64ExtraId, Length);
  if (Zip64 == nullptr) return Sizes;
  Sizes.Zip64Extra = true;
  const uint8_t* Value = Zip64;
  const uint8_t* ValuesEnd = Zip64 + Length;
  if (Info.UncompressedSize == kMax32 && ValuesEnd - Value >= 8) {
    Sizes.Uncompressed = GetU64(Value);
    Value += 8;
  }
  if (Info.CompressedSize == kMax32 && ValuesEnd - Value >= 8) Sizes.Compressed = GetU64(Value);
  return Sizes;
}

// The data of the first record with this id in the local extra field, which
// must lie inside the image; null when there is none.
const uint8_t* TEntryProver::ExtraField(const TFileInfo& Info, uint16_t Id, uint16_t& Length) const {
  const uint8_t* At = FImage + Info.InputOffset + kLocalHeaderSize + Info.NameLength;
  const uint8_t* End = At + Info.ExtraLength;
  while (End - At >= kExtraRecordHeaderSize) {
    const uint16_t RecordId = GetU16(At);
    const uint16_t RecordLength = GetU16(At + 2);
    if (End - At - kExtraRecordHeaderSize < RecordLength) break;
    if (RecordId == Id) {
      Length = RecordLength;
      return At + kExtraRecordHeaderSize;
    }
    At += kExtraRecordHeaderSize + RecordLength;
  }
  return nullptr;
}
