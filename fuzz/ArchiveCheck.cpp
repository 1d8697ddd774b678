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

// Whether a name counts as UTF-8 beyond ASCII, which the new archive marks
// with an NTFS version made by. Read byte by byte, apart from the engine's
// own check: every byte from 0x80 up belongs to a sequence of a lead byte
// C2..DF, E0..EF or F0..F7 followed by 1, 2 or 3 bytes 80..BF, and there is
// at least one such sequence. No more is asked: three- and four-byte
// overlong forms, surrogates and code points past U+10FFFF pass.
bool Utf8Beyond7Bits(const std::string& Name) {
  auto Within = [](uint8_t Byte, uint8_t Low, uint8_t High) { return Byte >= Low && Byte <= High; };
  int Owed = 0;  // continuation bytes the open sequence still needs
  bool Beyond = false;
  for (const char C : Name) {
    const auto Byte = static_cast<uint8_t>(C);
    if (Owed > 0) {
      if (!Within(Byte, 0x80, 0xBF)) return false;
      --Owed;
    } else if (Within(Byte, 0xC2, 0xDF)) {
      Owed = 1;
    } else if (Within(Byte, 0xE0, 0xEF)) {
      Owed = 2;
    } else if (Within(Byte, 0xF0, 0xF7)) {
      Owed = 3;
    } else if (Byte >= 0x80) {
      return false;  // a continuation byte with no lead, C0, C1 or F8..FF
    }
    Beyond |= Byte >= 0x80;
  }
  return Owed == 0 && Beyond;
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
