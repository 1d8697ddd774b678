#include "fuzz/ArchiveCheck.h"

#include <algorithm>
#include <cstring>

#include "fuzz/ZipLayout.h"

namespace {

std::string At(const char* What, size_t Index) { return std::string(What) + " of entry " + std::to_string(Index); }

constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMadeByNtfs20 = 0x0A14;
constexpr uint16_t kMethodAes = 99;
constexpr uint16_t kAesExtraId = 0x9901;

bool Utf8Beyond7Bits(const std::string& Name) {
  bool Beyond = false;
  for (size_t At = 0; At < Name.size();) {
    const auto Lead = static_cast<uint8_t>(Name[At]);
    const size_t Length = Lead < 0x80 ? 1 : (Lead & 0xE0) == 0xC0 ? 2 : (Lead & 0xF0) == 0xE0 ? 3 : (Lead & 0xF8) == 0xF0 ? 4 : 0;
    if (Length == 0 || (Length == 2 && Lead < 0xC2) || At + Length > Name.size()) return false;
    for (size_t I = 1; I < Length; ++I)
      if ((static_cast<uint8_t>(Name[At + I]) & 0xC0) != 0x80) return false;
    Beyond |= Length > 1;
    At += Length;
  }
  return Beyond;
}

// The whole first record with this id in a local header's extra field, or empty.
std::string LocalExtraRecord(const uint8_t* Local, uint16_t Id) {
  const uint8_t* Field = Local + kLocalHeaderSize + GetU16(Local + kLocalNameLengthAt);
  const uint8_t* End = Field + GetU16(Local + kLocalExtraLengthAt);
  while (End - Field >= 4 && End - Field - 4 >= GetU16(Field + 2)) {
    if (GetU16(Field) == Id) return std::string(reinterpret_cast<const char*>(Field), 4 + GetU16(Field + 2));
    Field += 4 + GetU16(Field + 2);
  }
  return {};
}

std::string CheckZip64(const uint8_t* Record, uint64_t Count, uint64_t Size, uint64_t Offset, uint64_t RecordAt) {
  const uint8_t* Locator = Record + kZip64EndSize;
  if (GetU32(Record) != kZip64EndSignature) return "ZIP64 end record signature";
  if (GetU32(Record + 4) != kZip64EndSize - 12 || GetU32(Record + 8) != 0) return "ZIP64 end record size";
  if (GetU32(Record + 16) != 0 || GetU32(Record + 20) != 0) return "ZIP64 end record disk numbers";
  if (GetU64(Record + 24) != Count || GetU64(Record + 32) != Count) return "ZIP64 end record counts";
  if (GetU64(Record + 40) != Size) return "ZIP64 end record central directory size";
  if (GetU64(Record + 48) != Offset) return "ZIP64 end record central directory offset";
  if (GetU32(Locator) != kZip64LocatorSignature) return "ZIP64 locator signature";
  if (GetU32(Locator + 4) != 0 || GetU64(Locator + 8) != RecordAt || GetU32(Locator + 16) != 1)
    return "ZIP64 locator fields";
  return {};
}

}  // namespace

std::string CheckRebuiltArchive(const std::vector<uint8_t>& Image, const std::vector<TModelEntry>& Expected,
                                const std::vector<uint8_t>& Output) {
  std::vector<const TModelEntry*> Intact;
  for (const auto& Entry : Expected)
    if (Entry.Intact) Intact.push_back(&Entry);
  if (Intact.empty()) return Output.empty() ? std::string{} : "output written although no entry is intact";

  // Local parts, whole and unchanged, one after the other.
  std::vector<uint64_t> LocalAt;
  uint64_t Pos = 0;
  for (size_t I = 0; I < Intact.size(); ++I) {
    const auto& Entry = *Intact[I];
    const uint64_t Length = static_cast<uint64_t>(Entry.End - Entry.Position);
    if (Pos + Length > Output.size()) return At("output too short for the local part", I);
    if (std::memcmp(Output.data() + Pos, Image.data() + Entry.Position, Length) != 0)
      return At("local part differs from the input", I);
    LocalAt.push_back(Pos);
    Pos += Length;
  }

  // One central header per local part, in the same order, agreeing with it.
  const uint64_t CentralAt = Pos;
  for (size_t I = 0; I < Intact.size(); ++I) {
    const auto& Entry = *Intact[I];
    const uint8_t* Local = Image.data() + Entry.Position;
    const uint16_t NameLength = GetU16(Local + kLocalNameLengthAt);
    if (Pos + kCentralHeaderSize + NameLength > Output.size()) return At("central header past the end", I);
    const uint8_t* Central = Output.data() + Pos;
    if (GetU32(Central) != kCentralHeaderSignature) return At("central header signature", I);
    // NTFS 2.0 for a UTF-8 name, so that readers take it as it stands.
    const std::string Name(reinterpret_cast<const char*>(Local + kLocalHeaderSize), NameLength);
    const bool Utf8 = (GetU16(Local + kLocalFlagsAt) & kFlagUtf8) || Utf8Beyond7Bits(Name);
    if (GetU16(Central + kCentralMadeByAt) != (Utf8 ? kMadeByNtfs20 : 0)) return At("version made by", I);
    // Sizes that do not fit 32 bits, or are exactly all ones, go into a ZIP64
    // extra field, and the version needed is then at least 4.5.
    const bool Wide = Entry.Compressed >= kAllOnes32 || Entry.Uncompressed >= kAllOnes32;
    uint16_t Version = GetU16(Local + kLocalVersionAt);
    if (Wide && (Version & 0xFF) < kZip64Version) Version = static_cast<uint16_t>((Version & 0xFF00) | kZip64Version);
    if (GetU16(Central + kCentralVersionAt) != Version) return At("version needed", I);
    // Flags, method, time and date: as in the local header.
    if (std::memcmp(Central + kCentralVersionAt + 2, Local + kLocalVersionAt + 2, 8) != 0)
      return At("central fields copied from the local header", I);
    if (GetU32(Central + kCentralCrcAt) != Entry.Crc) return At("CRC", I);
    const uint64_t Sizes[2] = {GetU32(Central + kCentralCompressedAt), GetU32(Central + kCentralUncompressedAt)};
    if (Sizes[0] != (Wide ? kAllOnes32 : Entry.Compressed) || Sizes[1] != (Wide ? kAllOnes32 : Entry.Uncompressed))
      return At("sizes", I);
    const uint16_t Flags = GetU16(Local + kLocalFlagsAt);
    const uint64_t Described = kLocalHeaderSize + NameLength + GetU16(Local + kLocalExtraLengthAt) + Entry.Compressed +
                               ((Flags & kFlagDataDescriptor) ? kDescriptorSize : 0);
    if (Described != static_cast<uint64_t>(Entry.End - Entry.Position))
      return At("compressed size disagrees with the local part's length", I);
    if (GetU16(Central + kCentralNameLengthAt) != NameLength) return At("name length", I);
    // The ZIP64 values, then an AES entry's AES field as the local header has it.
    const std::string Aes = GetU16(Local + kLocalMethodAt) == kMethodAes ? LocalExtraRecord(Local, kAesExtraId) : "";
    const uint16_t ExtraLength = static_cast<uint16_t>((Wide ? 4 + 16 : 0) + Aes.size());
    if (Pos + kCentralHeaderSize + NameLength + ExtraLength > Output.size()) return At("central header past the end", I);
    if (std::memcmp(Central + kCentralHeaderSize + NameLength + (Wide ? 4 + 16 : 0), Aes.data(), Aes.size()) != 0)
      return At("AES extra field", I);
    if (Wide) {
      const uint8_t* Extra = Central + kCentralHeaderSize + NameLength;
      if (GetU16(Extra) != kZip64ExtraId || GetU16(Extra + 2) != 16 || GetU64(Extra + 4) != Entry.Uncompressed ||
          GetU64(Extra + 12) != Entry.Compressed)
        return At("ZIP64 extra field", I);
    }
    if (GetU16(Central + kCentralExtraLengthAt) != ExtraLength || GetU16(Central + kCentralCommentLengthAt) != 0 ||
        GetU16(Central + kCentralDiskAt) != 0 || GetU16(Central + kCentralInternalAt) != 0 ||
        GetU32(Central + kCentralExternalAt) != 0)
      return At("extra, comment, disk or attribute fields", I);
    if (GetU32(Central + kCentralOffsetAt) != std::min<uint64_t>(LocalAt[I], kAllOnes32))
      return At("relative offset of the local header", I);
    if (std::memcmp(Central + kCentralHeaderSize, Local + kLocalHeaderSize, NameLength) != 0 ||
        Entry.Filename != std::string(reinterpret_cast<const char*>(Local + kLocalHeaderSize), NameLength))
      return At("name", I);
    Pos += kCentralHeaderSize + NameLength + ExtraLength;
  }

  return CheckArchiveEnd(Output, CentralAt, Pos, Intact.size());
}

// A ZIP64 end record and locator where a value overflows its classic field,
// then the classic end record, and nothing after it.
std::string CheckArchiveEnd(const std::vector<uint8_t>& Output, uint64_t CentralAt, uint64_t CentralEnd,
                            uint64_t Count, bool CommentAllowed) {
  uint64_t Pos = CentralEnd;
  const uint64_t Size = CentralEnd - CentralAt;
  if (Count > kAllOnes16 || Size >= kAllOnes32 || CentralAt >= kAllOnes32) {
    if (Pos + kZip64EndSize + kZip64LocatorSize > Output.size()) return "ZIP64 end record missing";
    if (auto Error = CheckZip64(Output.data() + Pos, Count, Size, CentralAt, Pos); !Error.empty()) return Error;
    Pos += kZip64EndSize + kZip64LocatorSize;
  }
  if (Pos + kEndOfCentralDirSize > Output.size()) return "end record missing";
  const uint8_t* End = Output.data() + Pos;
  const uint16_t CommentLength = CommentAllowed ? GetU16(End + kEndCommentLengthAt) : 0;
  if (Pos + kEndOfCentralDirSize + CommentLength != Output.size()) return "bytes after the end record";
  if (GetU32(End) != kEndOfCentralDirSignature) return "end record signature";
  if (GetU16(End + kEndDiskAt) != 0 || GetU16(End + kEndCentralDiskAt) != 0) return "end record disk numbers";
  if (GetU16(End + kEndDiskCountAt) != std::min(Count, kAllOnes16) || GetU16(End + kEndCountAt) != std::min(Count, kAllOnes16))
    return "end record counts";
  if (GetU32(End + kEndSizeAt) != std::min(Size, kAllOnes32)) return "end record central directory size";
  if (GetU32(End + kEndOffsetAt) != std::min(CentralAt, kAllOnes32)) return "end record central directory offset";
  if (GetU16(End + kEndCommentLengthAt) != CommentLength) return "end record comment length";
  return {};
}
