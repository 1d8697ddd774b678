// Writing the new archive: TMendora's WriteLocalPart, which the deep judge
// calls for each entry it keeps as soon as it is kept, and Rebuild, once the
// scan is done, for the intact entries' local parts not written yet, a
// central directory and the end records.

#include <algorithm>

#include "engine/ArchiveWriter.h"
#include "engine/CentralDirectory.h"
#include "engine/Mendora.h"
#include "engine/ZipFormat.h"

namespace {

constexpr size_t kCentralChunk = 64 * 1024;  // central headers are written in chunks of about this size

// Whether a name is valid UTF-8 holding more than ASCII.
bool Utf8Beyond7Bits(std::string_view Name) {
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

// The extra fields of a central header of the archive's own directory,
// without its ZIP64 field (written anew for the new offsets and sizes); a
// malformed field and what follows it are left out.
std::string ExtraWithoutZip64(std::string_view Extra) {
  std::string Kept;
  const auto* At = reinterpret_cast<const uint8_t*>(Extra.data());
  const uint8_t* End = At + Extra.size();
  while (End - At >= kExtraRecordHeaderSize) {
    const uint16_t Id = GetU16(At), Length = GetU16(At + 2);
    if (End - At - kExtraRecordHeaderSize < Length) break;
    if (Id != kZip64ExtraId) Kept.append(reinterpret_cast<const char*>(At), kExtraRecordHeaderSize + Length);
    At += kExtraRecordHeaderSize + Length;
  }
  return Kept;
}

}  // namespace

// What a central header says beyond the local header's fields. Where the
// archive's own directory agrees with the entry, what it said: its version
// made by, attributes, extra fields and comment. Otherwise the AES extra
// field of an AES entry, without which readers cannot decrypt it, and a
// version made by under which readers take the name as it stands: the deep
// judge says Unix with ordinary modes; the structural judge keeps its
// attributes of 0 and changes the system only for UTF-8 names, to NTFS
// (MS-DOS names are read as code page 437, and Unix attributes of 0 would
// give files no permissions at all).
void TMendora::SetCentralExtras(TFileInfo& Info, std::string& Extra, std::string_view& Comment) const {
  Extra.clear();
  Comment = {};
  if (Info.CentralRecordAt >= 0) {
    TCentralRecord Record;
    if (ReadCentralRecord(FInput, FInputSize, Info.CentralRecordAt, Record)) {
      Extra = ExtraWithoutZip64(Record.Extra);
      Comment = Record.Comment;
    }
    return;
  }
  if (Judge == TJudge::jdDeep) {
    const bool Folder = !Info.EntryName.empty() && Info.EntryName.back() == '/';
    Info.MadeByHost = kHostUnix;
    Info.MadeByVersion = kVersion30;
    Info.ExternalAttributes = Folder ? kUnixFolderMode << 16 | kMsDosFolder : kUnixFileMode << 16;
  } else if ((Info.GeneralFlags & kFlagUtf8) || Utf8Beyond7Bits(Info.EntryName)) {
    Info.MadeByHost = kHostNtfs;
    Info.MadeByVersion = kVersion20;
  }
  uint16_t Length = 0;
  if (Info.RebuiltDataAt < 0 && Info.CompressionMethod == kMethodAes)
    if (const uint8_t* Aes = Info.LocalExtraField(FInput, FInputSize, kAesExtraId, Length))
      Extra.assign(reinterpret_cast<const char*>(Aes - kExtraRecordHeaderSize), kExtraRecordHeaderSize + Length);
}

// Appends the central header of Info, with the extra fields and comment
// given and a ZIP64 extra field holding the values that its 32-bit fields
// cannot.
void TMendora::AppendCentralHeader(std::vector<uint8_t>& Out, TFileInfo Info) const {
  std::string Extra;
  std::string_view Comment;
  SetCentralExtras(Info, Extra, Comment);
  uint64_t Wide[3];
  int Count = 0;
  if (Info.Zip64Sizes) {
    Wide[Count++] = Info.UncompressedSize64;
    Wide[Count++] = Info.CompressedSize64;
  }
  if (Info.OutputOffset >= kMax32) {
    Info.LocalHeaderOffset = kMax32;
    Wide[Count++] = Info.OutputOffset;
  }
  const size_t Zip64Length = Count > 0 ? 4 + 8 * Count : 0;
  if (Extra.size() + Zip64Length > kMax16) Extra.clear();  // what was said gives way to what must be said
  Info.ExtraLength = static_cast<uint16_t>(Extra.size() + Zip64Length);
  Info.CommentLength = static_cast<uint16_t>(Comment.size());
  // Readers of ZIP64 values look for the version that brought them.
  if (Count > 0 && (Info.VersionNeeded & 0xFF) < kZip64Version)
    Info.VersionNeeded = (Info.VersionNeeded & 0xFF00) | kZip64Version;

  const size_t At = Out.size();
  Out.resize(At + kCentralHeaderSize);
  PutU32(&Out[At], kCentralHeaderSignature);
  Info.WriteCentralFields(&Out[At + 4]);
  Out.insert(Out.end(), Info.EntryName.begin(), Info.EntryName.end());
  if (Count > 0) {
    uint8_t Zip64[4 + 8 * 3];
    PutU16(Zip64, kZip64ExtraId);
    PutU16(Zip64 + 2, static_cast<uint16_t>(8 * Count));
    for (int I = 0; I < Count; ++I) PutU64(Zip64 + 4 + 8 * I, Wide[I]);
    Out.insert(Out.end(), Zip64, Zip64 + Zip64Length);
  }
  Out.insert(Out.end(), Extra.begin(), Extra.end());
  Out.insert(Out.end(), Comment.begin(), Comment.end());
}

// Each local part is copied whole: header, name, extra field, data and, for
// an entry whose header defers its CRC and sizes, the data descriptor, so
// that readers find what the header promises.
void TMendora::WriteLocalPart(TFileInfo& Info) {
  if (!FWriter) FWriter = std::make_unique<TArchiveWriter>(*FOutput);
  Info.OutputOffset = static_cast<uint64_t>(FWriter->Position());
  Info.LocalHeaderOffset = static_cast<uint32_t>(std::min<uint64_t>(Info.OutputOffset, kMax32));
  if (Info.RebuiltDataAt >= 0)
    WriteRebuiltLocalPart(Info);
  else
    FWriter->Write(FInput + Info.InputOffset, Info.LocalPartLength);
  ++FLocalPartsWritten;
}

// A local header made from the entry's proved values, which it states
// itself (no descriptor follows), its name and its data.
void TMendora::WriteRebuiltLocalPart(const TFileInfo& Info) {
  uint8_t Header[kLocalHeaderSize + kZip64SizesExtraSize];
  const int ExtraLength = Info.Zip64Sizes ? kZip64SizesExtraSize : 0;
  TFileInfo Local = Info;
  Local.GeneralFlags &= ~kFlagDataDescriptor;
  Local.NameLength = static_cast<uint16_t>(Info.EntryName.size());
  Local.ExtraLength = static_cast<uint16_t>(ExtraLength);
  if (Info.Zip64Sizes && (Local.VersionNeeded & 0xFF) < kZip64Version)
    Local.VersionNeeded = (Local.VersionNeeded & 0xFF00) | kZip64Version;
  uint8_t Central[kCentralFieldsSize];
  Local.WriteCentralFields(Central);
  PutU32(Header, kLocalHeaderSignature);
  std::copy(Central + 2, Central + 2 + kLocalFieldsSize, Header + 4);  // version needed to extra field length
  if (Info.Zip64Sizes) {
    uint8_t* Zip64 = Header + kLocalHeaderSize;
    PutU16(Zip64, kZip64ExtraId);
    PutU16(Zip64 + 2, 16);
    PutU64(Zip64 + 4, Info.UncompressedSize64);
    PutU64(Zip64 + 12, Info.CompressedSize64);
  }
  FWriter->Write(Header, kLocalHeaderSize);
  FWriter->Write(Info.EntryName.data(), static_cast<int64_t>(Info.EntryName.size()));
  FWriter->Write(Header + kLocalHeaderSize, ExtraLength);
  FWriter->Write(FInput + Info.RebuiltDataAt, static_cast<int64_t>(Info.CompressedSize64));
}

void TMendora::Rebuild() {
  if (FEntries.empty()) return;
  if (!FWriter) FWriter = std::make_unique<TArchiveWriter>(*FOutput);
  TArchiveWriter& Writer = *FWriter;

  int64_t Total = 0, Done = 0;
  for (size_t I = FLocalPartsWritten; I < FEntries.size(); ++I) Total += FEntries[I]->LocalPartLength;
  FProgressReported = 0;
  Progress(TEnginePhase::epWrite, 0, Total, true);
  while (FLocalPartsWritten < FEntries.size()) {
    TFileInfo& Info = *FEntries[FLocalPartsWritten];
    WriteLocalPart(Info);
    Done += Info.LocalPartLength;
    Progress(TEnginePhase::epWrite, Done, Total);
  }

  const int64_t CentralOffset = Writer.Position();
  std::vector<uint8_t> Chunk;
  Chunk.reserve(kCentralChunk + kCentralHeaderSize + 1024);
  for (const auto& Info : FEntries) {
    AppendCentralHeader(Chunk, *Info);
    if (Chunk.size() >= kCentralChunk) {
      Writer.Write(Chunk.data(), static_cast<int64_t>(Chunk.size()));
      Chunk.clear();
    }
  }
  Writer.Write(Chunk.data(), static_cast<int64_t>(Chunk.size()));
  const int64_t CentralSize = Writer.Position() - CentralOffset;
  WriteEndOfCentralDirectory(Writer, FEntries.size(), static_cast<uint64_t>(CentralSize),
                             static_cast<uint64_t>(CentralOffset), FArchiveComment);
  Writer.Flush();
  Progress(TEnginePhase::epWrite, Total, Total, true);
}

// The classic end record; when a count, the size or the offset does not fit
// its field, that field holds all ones and a ZIP64 end record with its
// locator, written first, holds the true values.
void TMendora::WriteEndOfCentralDirectory(TArchiveWriter& Writer, uint64_t Count, uint64_t Size, uint64_t Offset,
                                          std::string_view Comment) {
  if (Count > kMax16 || Size >= kMax32 || Offset >= kMax32) {
    const uint64_t Zip64EndOffset = static_cast<uint64_t>(Writer.Position());
    uint8_t Record[kZip64EndSize + kZip64LocatorSize] = {};
    PutU32(Record + 0, kZip64EndSignature);
    PutU64(Record + 4, kZip64EndSize - 12);  // the size of what follows this field
    PutU16(Record + 12, kZip64Version);      // version made by
    PutU16(Record + 14, kZip64Version);      // version needed to extract
    PutU64(Record + 24, Count);              // entries on this disk (disk numbers are 0)
    PutU64(Record + 32, Count);              // entries in all
    PutU64(Record + 40, Size);
    PutU64(Record + 48, Offset);
    uint8_t* Locator = Record + kZip64EndSize;
    PutU32(Locator + 0, kZip64LocatorSignature);
    PutU64(Locator + 8, Zip64EndOffset);
    PutU32(Locator + 16, 1);  // total number of disks
    Writer.Write(Record, sizeof Record);
  }
  uint8_t End[kEndOfCentralDirSize] = {};
  PutU32(End + 0, kEndOfCentralDirSignature);
  PutU16(End + 8, static_cast<uint16_t>(std::min(Count, kMax16)));
  PutU16(End + 10, static_cast<uint16_t>(std::min(Count, kMax16)));
  PutU32(End + 12, static_cast<uint32_t>(std::min<uint64_t>(Size, kMax32)));
  PutU32(End + 16, static_cast<uint32_t>(std::min<uint64_t>(Offset, kMax32)));
  PutU16(End + 20, static_cast<uint16_t>(Comment.size()));
  Writer.Write(End, sizeof End);
  Writer.Write(Comment.data(), static_cast<int64_t>(Comment.size()));
}
