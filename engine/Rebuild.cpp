// Writing the new archive: TMendora's WriteLocalPart, which the deep judge
// calls for each entry it keeps as soon as it is kept, and Rebuild, once the
// scan is done, for the intact entries' local parts not written yet, a
// central directory and the end records.

#include <algorithm>

#include "engine/ArchiveWriter.h"
#include "engine/Mendora.h"
#include "engine/ZipFormat.h"

namespace {

constexpr size_t kCentralChunk = 64 * 1024;  // central headers are written in chunks of about this size

// Appends the central header of Info, with a ZIP64 extra field holding the
// values that its 32-bit fields cannot.
void AppendCentralHeader(std::vector<uint8_t>& Out, TFileInfo Info) {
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
  if (Count > 0) {
    Info.ExtraLength = static_cast<uint16_t>(4 + 8 * Count);
    // Readers of ZIP64 values look for the version that brought them.
    if ((Info.VersionNeeded & 0xFF) < kZip64Version) Info.VersionNeeded = (Info.VersionNeeded & 0xFF00) | kZip64Version;
  }

  const size_t At = Out.size();
  Out.resize(At + kCentralHeaderSize);
  PutU32(&Out[At], kCentralHeaderSignature);
  Info.WriteCentralFields(&Out[At + 4]);
  Out.insert(Out.end(), Info.EntryName.begin(), Info.EntryName.end());
  if (Count > 0) {
    uint8_t Extra[4 + 8 * 3];
    PutU16(Extra, kZip64ExtraId);
    PutU16(Extra + 2, static_cast<uint16_t>(8 * Count));
    for (int I = 0; I < Count; ++I) PutU64(Extra + 4 + 8 * I, Wide[I]);
    Out.insert(Out.end(), Extra, Extra + 4 + 8 * Count);
  }
}

}  // namespace

// Each local part is copied whole: header, name, extra field, data and, for
// an entry whose header defers its CRC and sizes, the data descriptor, so
// that readers find what the header promises.
void TMendora::WriteLocalPart(TFileInfo& Info) {
  if (!FWriter) FWriter = std::make_unique<TArchiveWriter>(*FOutput);
  Info.OutputOffset = static_cast<uint64_t>(FWriter->Position());
  Info.LocalHeaderOffset = static_cast<uint32_t>(std::min<uint64_t>(Info.OutputOffset, kMax32));
  FWriter->Write(FInput + Info.InputOffset, Info.LocalPartLength);
  Info.ExtraLength = 0;  // the central directory carries no extra fields but ZIP64 values
  ++FLocalPartsWritten;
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
                             static_cast<uint64_t>(CentralOffset));
  Writer.Flush();
  Progress(TEnginePhase::epWrite, Total, Total, true);
}

// The classic end record; when a count, the size or the offset does not fit
// its field, that field holds all ones and a ZIP64 end record with its
// locator, written first, holds the true values.
void TMendora::WriteEndOfCentralDirectory(TArchiveWriter& Writer, uint64_t Count, uint64_t Size, uint64_t Offset) {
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
  Writer.Write(End, sizeof End);
}
