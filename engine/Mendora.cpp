#include "engine/Mendora.h"

#include <algorithm>
#include <climits>

#include "base/Exceptions.h"

namespace {

// ZIP signatures, as little-endian 32-bit values of their four bytes.
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;       // "PK\3\4"
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;    // "PK\7\8"
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;     // "PK\1\2"
constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;   // "PK\5\6"
constexpr uint32_t kZip64EndSignature = 0x06064B50;          // "PK\6\6"
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;      // "PK\6\7"

// A signature counts only with this many bytes after its first byte and at
// least one more: the fixed local header, or the whole data descriptor.
constexpr int32_t kLocalHeaderRoom = kLocalHeaderSize;
constexpr int32_t kDescriptorRoom = kDescriptorSize;

constexpr uint16_t kFlagDataDescriptor = 0x0008;  // general purpose bit 3: CRC and sizes follow the data
constexpr int kMaxNameLength = 80;

constexpr int kZip64EndSize = 56;       // APPNOTE 4.3.14, without extensible data
constexpr int kZip64LocatorSize = 20;   // APPNOTE 4.3.15
constexpr uint16_t kZip64Version = 45;  // version 4.5: ZIP64 format extensions
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;

constexpr size_t kCentralChunk = 64 * 1024;  // central headers are written in chunks of about this size

void FillSkipTable(int32_t* Skip, const uint8_t (&Signature)[4]) {
  std::fill(Skip, Skip + 256, 4);
  for (int I = 0; I < 4; ++I) Skip[Signature[I]] = 3 - I;
}

}  // namespace

void TMendora::BuildSkipTables() {
  FillSkipTable(FHeaderSkip, {0x50, 0x4B, 0x03, 0x04});
  FillSkipTable(FDescriptorSkip, {0x50, 0x4B, 0x07, 0x08});
}

// Horspool's search for a four-byte signature. The cursor names the last byte
// of the window tried; returns the first position at or after Cursor - 3 where
// Signature stands wholly before Limit, or -1. Cursor must be at least 3.
int64_t TMendora::SearchSignature(int64_t Cursor, int64_t Limit, const int32_t* Skip, uint32_t Signature) const {
  while (Cursor < Limit) {
    // Eight windows at once while none of their last bytes occurs in the
    // signature (each then skips 4, and only a sum of 32 means all did): the
    // same bytes examined as one at a time, without waiting on each load.
    while (Cursor + 28 < Limit) {
      const uint8_t* At = FInput + Cursor;
      if (Skip[At[0]] + Skip[At[4]] + Skip[At[8]] + Skip[At[12]] + Skip[At[16]] + Skip[At[20]] + Skip[At[24]] +
              Skip[At[28]] !=
          32)
        break;
      Cursor += 32;
    }
    if (Cursor >= Limit) break;
    const int32_t Step = Skip[FInput[Cursor]];
    if (Step != 0) {
      Cursor += Step;
      continue;
    }
    if (GetU32(FInput + Cursor - 3) == Signature) return Cursor - 3;
    Cursor += 4;  // the signature cannot overlap itself
  }
  return -1;
}

// Every later occurrence has even less room than the first, so the first one
// decides.
bool TMendora::FindNextSignature(int32_t& Cursor, const int32_t* Skip, uint32_t Signature, int32_t Room) const {
  const int64_t Found = SearchSignature(std::max(Cursor, 3), FInputSize, Skip, Signature);
  if (Found >= 0 && Found + Room < FInputSize) {
    Cursor = static_cast<int32_t>(Found);
    return true;
  }
  Cursor = FInputSize;
  return false;
}

bool TMendora::FindNextLocalHeader(int32_t& Cursor) const {
  return FindNextSignature(Cursor, FHeaderSkip, kLocalHeaderSignature, kLocalHeaderRoom);
}

bool TMendora::FindNextDataDescriptor(int32_t& Cursor) const {
  return FindNextSignature(Cursor, FDescriptorSkip, kDataDescriptorSignature, kDescriptorRoom);
}

// The answer of FindNextDataDescriptor with the cursor at DataStart, taken
// from the signatures already known where it can be. Entries that ask for a
// descriptor lie close together, but a search may run far past them; without
// this memory a run of headers whose descriptors are missing would search the
// rest of the image once for each header.
bool TMendora::DescriptorAfter(int64_t DataStart, int32_t& Found) {
  const int64_t First = DataStart - 3;  // first candidate position
  auto& Span = FDescriptors;
  auto CollectAll = [this](int64_t From, int64_t To, std::vector<int32_t>& Out) {
    for (int64_t At = SearchSignature(From + 3, std::min<int64_t>(To + 3, FInputSize), FDescriptorSkip,
                                      kDataDescriptorSignature);
         At >= 0; At = SearchSignature(At + 4 + 3, std::min<int64_t>(To + 3, FInputSize), FDescriptorSkip,
                                       kDataDescriptorSignature))
      Out.push_back(static_cast<int32_t>(At));
  };
  if (Span.Begin == Span.End) Span.Begin = Span.End = First;
  if (First < Span.Begin) {
    std::vector<int32_t> Before;
    CollectAll(First, Span.Begin, Before);
    Span.Found.insert(Span.Found.begin(), Before.begin(), Before.end());
    Span.Begin = First;
  }
  if (First > Span.End) {
    CollectAll(Span.End, First, Span.Found);
    Span.End = First;
  }
  auto Known = std::lower_bound(Span.Found.begin(), Span.Found.end(), First);
  int64_t At;
  if (Known != Span.Found.end()) {
    At = *Known;
  } else {
    At = SearchSignature(Span.End + 3, FInputSize, FDescriptorSkip, kDataDescriptorSignature);
    if (At >= 0) Span.Found.push_back(static_cast<int32_t>(At));
    Span.End = At >= 0 ? At + 1 : std::max<int64_t>(Span.End, FInputSize);
  }
  if (At < 0 || At + kDescriptorRoom >= FInputSize) return false;
  Found = static_cast<int32_t>(At);
  return true;
}

// Judges the entry whose local header begins at Start. Returns whether it is
// intact and, if so, End: the position just after its data, or after its data
// descriptor. On return Info holds the header's fields, and its name unless a
// name check failed.
bool TMendora::JudgeEntry(TFileInfo& Info, int32_t Start, int64_t& End) {
  const int64_t N = FInputSize;
  const uint8_t* Name = FInput + Start + kLocalHeaderSize;
  if (Info.NameLength == 0) return false;                                      // a name must be present
  if (Info.NameLength > kMaxNameLength) return false;                         // and short
  if (int64_t{Start} + kLocalHeaderSize + Info.NameLength > N) return false;  // and inside the image
  if (std::any_of(Name, Name + Info.NameLength, [](uint8_t C) { return C < 0x20; }))
    return false;                                                              // and free of control bytes
  Info.EntryName.assign(reinterpret_cast<const char*>(Name), Info.NameLength);

  const int64_t DataStart = int64_t{Start} + kLocalHeaderSize + Info.NameLength + Info.ExtraLength;
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    int32_t At;
    if (!DescriptorAfter(DataStart, At)) return false;  // the data must be followed by a descriptor
    Info.ReadDescriptorFields(FInput + At + 4);
    End = int64_t{At} + kDescriptorSize;
    if (At != DataStart + Info.CompressedSize) return false;  // right after the data it describes
  } else {
    End = DataStart + Info.CompressedSize;
  }
  if (End > N) return false;                                         // the data must lie inside the image
  if (Info.CompressedSize > Info.UncompressedSize) return false;     // and the sizes be plausible
  return true;
}

void TMendora::ScanEntries() {
  if (FHeaderSkip[0] == 0) BuildSkipTables();
  int32_t Cursor = 3;  // the first window covers bytes 0 to 3
  while (FindNextLocalHeader(Cursor)) {
    const int32_t Start = Cursor;
    auto Info = std::make_unique<TFileInfo>();
    Info->ReadLocalFields(FInput + Start + 4);
    Info->LocalHeaderOffset = static_cast<uint32_t>(Start);
    int64_t End = 0;
    if (JudgeEntry(*Info, Start, End)) {
      FEntries.push_back(std::move(Info));
      if (OnFileFound) OnFileFound(this, FEntries.back()->EntryName, true);
      Cursor = static_cast<int32_t>(End);  // what lies inside an intact entry is never looked at
    } else {
      if (OnFileFound) OnFileFound(this, Info->EntryName, false);
      Cursor = Start + 4;  // the next candidate begins one byte after this signature
    }
  }
}

void TMendora::Rebuild() {
  ScanEntries();
  if (FEntries.empty()) return;

  // Each local part is copied whole: header, name, extra field, data and, for
  // an entry whose header defers its CRC and sizes, the data descriptor, so
  // that readers find what the header promises.
  for (auto& Info : FEntries) {
    const uint32_t InputPosition = Info->LocalHeaderOffset;
    int64_t Length = int64_t{kLocalHeaderSize} + Info->NameLength + Info->ExtraLength + Info->CompressedSize;
    if (Info->GeneralFlags & kFlagDataDescriptor) Length += kDescriptorSize;
    Info->LocalHeaderOffset = static_cast<uint32_t>(FOutput->Position());
    FOutput->WriteBuffer(FInput + InputPosition, Length);
    Info->ExtraLength = 0;  // the central directory carries no extra fields
  }

  const int64_t CentralOffset = FOutput->Position();
  std::vector<uint8_t> Chunk;
  Chunk.reserve(kCentralChunk + kCentralHeaderSize + kMaxNameLength);
  for (const auto& Info : FEntries) {
    const size_t At = Chunk.size();
    Chunk.resize(At + kCentralHeaderSize);
    PutU32(&Chunk[At], kCentralHeaderSignature);
    Info->WriteCentralFields(&Chunk[At + 4]);
    Chunk.insert(Chunk.end(), Info->EntryName.begin(), Info->EntryName.end());
    if (Chunk.size() >= kCentralChunk) {
      FOutput->WriteBuffer(Chunk.data(), static_cast<int64_t>(Chunk.size()));
      Chunk.clear();
    }
  }
  FOutput->WriteBuffer(Chunk.data(), static_cast<int64_t>(Chunk.size()));
  const int64_t CentralSize = FOutput->Position() - CentralOffset;
  WriteEndOfCentralDirectory(FEntries.size(), static_cast<uint64_t>(CentralSize),
                             static_cast<uint64_t>(CentralOffset));
}

// The classic end record; when a count, the size or the offset does not fit
// its field, that field holds all ones and a ZIP64 end record with its
// locator, written first, holds the true values.
void TMendora::WriteEndOfCentralDirectory(uint64_t Count, uint64_t Size, uint64_t Offset) {
  if (Count > kMax16 || Size >= kMax32 || Offset >= kMax32) {
    const uint64_t Zip64EndOffset = static_cast<uint64_t>(FOutput->Position());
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
    FOutput->WriteBuffer(Record, sizeof Record);
  }
  uint8_t End[kEndOfCentralDirSize] = {};
  PutU32(End + 0, kEndOfCentralDirSignature);
  PutU16(End + 8, static_cast<uint16_t>(std::min(Count, kMax16)));
  PutU16(End + 10, static_cast<uint16_t>(std::min(Count, kMax16)));
  PutU32(End + 12, static_cast<uint32_t>(std::min(Size, kMax32)));
  PutU32(End + 16, static_cast<uint32_t>(std::min(Offset, kMax32)));
  FOutput->WriteBuffer(End, sizeof End);
}

void TMendora::Fix(TCustomMemoryStream* Input, TStream* Output) {
  if (Input == nullptr || Output == nullptr) throw Exception("No input or no output stream has been defined");
  if (Input->Size() > INT32_MAX)
    throw Exception("The input is too large: the engine reads images of at most 2147483647 bytes");
  FInput = static_cast<const uint8_t*>(Input->Memory());
  FInputSize = static_cast<int32_t>(Input->Size());
  FOutput = Output;
  FEntries.clear();
  FDescriptors = {};
  struct TRelease {  // the records go on every path
    TMendora& Engine;
    ~TRelease() {
      Engine.FEntries.clear();
      Engine.FDescriptors = {};
    }
  } Release{*this};
  Rebuild();
}
