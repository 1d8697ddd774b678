/*
 * Converts the fixed parts of ZIP headers between raw bytes and the fields of TFileInfo, and works
 * out sizes that may need 64 bits. The readers and the writer use fixed offsets and check no
 * bounds, so the caller must supply the whole block. StatedSizes finds the ZIP64 record through
 * LocalExtraField, which relies on InputOffset, NameLength and ExtraLength being set.
 * SetCentralValues changes only fields in memory; WriteCentralFields puts the 32-bit ones into
 * bytes.
 */
#include "engine/FileInfo.h"

#include <algorithm>

void TFileInfo::ReadLocalFields(const uint8_t* F) {
  VersionNeeded = GetU16(F + 0);
  GeneralFlags = GetU16(F + 2);
  CompressionMethod = GetU16(F + 4);
  ModTime = GetU16(F + 6);
  ModDate = GetU16(F + 8);
  Crc32 = GetU32(F + 10);
  CompressedSize = GetU32(F + 14);
  UncompressedSize = GetU32(F + 18);
  NameLength = GetU16(F + 22);
  ExtraLength = GetU16(F + 24);
}

void TFileInfo::ReadCentralFields(const uint8_t* F) {
  MadeByVersion = F[0];
  MadeByHost = F[1];
  VersionNeeded = GetU16(F + 2);
  GeneralFlags = GetU16(F + 4);
  CompressionMethod = GetU16(F + 6);
  ModTime = GetU16(F + 8);
  ModDate = GetU16(F + 10);
  Crc32 = GetU32(F + 12);
  CompressedSize = GetU32(F + 16);
  UncompressedSize = GetU32(F + 20);
  NameLength = GetU16(F + 24);
  ExtraLength = GetU16(F + 26);
  CommentLength = GetU16(F + 28);
  DiskNumberStart = GetU16(F + 30);
  InternalAttributes = GetU16(F + 32);
  ExternalAttributes = GetU32(F + 34);
  LocalHeaderOffset = GetU32(F + 38);
}

void TFileInfo::ReadDescriptorFields(const uint8_t* F) {
  Crc32 = GetU32(F + 0);
  CompressedSize = GetU32(F + 4);
  UncompressedSize = GetU32(F + 8);
}

void TFileInfo::WriteCentralFields(uint8_t* F) const {
  F[0] = MadeByVersion;
  F[1] = MadeByHost;
  PutU16(F + 2, VersionNeeded);
  PutU16(F + 4, GeneralFlags);
  PutU16(F + 6, CompressionMethod);
  PutU16(F + 8, ModTime);
  PutU16(F + 10, ModDate);
  PutU32(F + 12, Crc32);
  PutU32(F + 16, CompressedSize);
  PutU32(F + 20, UncompressedSize);
  PutU16(F + 24, NameLength);
  PutU16(F + 26, ExtraLength);
  PutU16(F + 28, CommentLength);
  PutU16(F + 30, DiskNumberStart);
  PutU16(F + 32, InternalAttributes);
  PutU32(F + 34, ExternalAttributes);
  PutU32(F + 38, LocalHeaderOffset);
}

TFileInfo::TStatedSizes TFileInfo::StatedSizes(const uint8_t* Image, int64_t ImageSize) const {
  TStatedSizes Sizes;
  Sizes.Compressed = CompressedSize;
  Sizes.Uncompressed = UncompressedSize;
  uint16_t Length = 0;
  const uint8_t* Zip64 = LocalExtraField(Image, ImageSize, kZip64ExtraId, Length);
  if (Zip64 == nullptr) return Sizes;
  Sizes.Zip64Extra = true;
  const uint8_t* Value = Zip64;
  const uint8_t* ValuesEnd = Zip64 + Length;
  // Only a size whose own field is all ones takes up 8 bytes of the record. With both marked and
  // Length 16, bytes 0 to 7 are the uncompressed size and 8 to 15 the compressed one; with only
  // CompressedSize marked, it is read from byte 0. A record too short leaves the 32-bit value
  // standing.
  if (UncompressedSize == kMax32 && ValuesEnd - Value >= 8) {
    Sizes.Uncompressed = GetU64(Value);
    Value += 8;
  }
  if (CompressedSize == kMax32 && ValuesEnd - Value >= 8) Sizes.Compressed = GetU64(Value);
  return Sizes;
}

const uint8_t* TFileInfo::LocalExtraField(const uint8_t* Image, int64_t ImageSize, uint16_t Id,
                                          uint16_t& Length) const {
  const int64_t Begin = InputOffset + kLocalHeaderSize + NameLength;
  if (Begin >= ImageSize) return nullptr;
  const uint8_t* At = Image + Begin;
  const uint8_t* End = Image + std::min<int64_t>(Begin + ExtraLength, ImageSize);
  while (End - At >= kExtraRecordHeaderSize) {
    const uint16_t RecordId = GetU16(At);
    const uint16_t RecordLength = GetU16(At + 2);
    // A record that claims more than is left ends the walk, so a returned Length stays within both
    // the extra field and the image. Length is not touched when null is returned.
    if (End - At - kExtraRecordHeaderSize < RecordLength) break;
    if (RecordId == Id) {
      Length = RecordLength;
      return At + kExtraRecordHeaderSize;
    }
    At += kExtraRecordHeaderSize + RecordLength;
  }
  return nullptr;
}

void TFileInfo::SetCentralValues(uint32_t Crc, uint64_t Compressed, uint64_t Uncompressed) {
  Crc32 = Crc;
  // One large size marks both: 5 compressed and 0x100000000 uncompressed bytes set both 32-bit
  // fields to kMax32.
  Zip64Sizes = Compressed >= kMax32 || Uncompressed >= kMax32;
  CompressedSize64 = Compressed;
  UncompressedSize64 = Uncompressed;
  CompressedSize = Zip64Sizes ? kMax32 : static_cast<uint32_t>(Compressed);
  UncompressedSize = Zip64Sizes ? kMax32 : static_cast<uint32_t>(Uncompressed);
}
