#include "engine/Mendora.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "engine/ZipFormat.h"

namespace {

// A signature counts only with this many bytes after its first byte and at
// least one more: the fixed local header, or the whole data descriptor.
constexpr int32_t kLocalHeaderRoom = kLocalHeaderSize;
constexpr int32_t kDescriptorRoom = kDescriptorSize;

constexpr int kMaxNameLength = 80;

// The header search reports its progress after each slice of this size.
constexpr int64_t kSearchSlice = int64_t{64} << 20;
// Progress is reported when it has moved on by at least this much.
constexpr int64_t kProgressStep = int64_t{16} << 20;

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
bool TMendora::FindNextSignature(int64_t& Cursor, const int32_t* Skip, uint32_t Signature, int32_t Room) const {
  const int64_t Found = SearchSignature(std::max<int64_t>(Cursor, 3), FInputSize, Skip, Signature);
  if (Found >= 0 && Found + Room < FInputSize) {
    Cursor = Found;
    return true;
  }
  Cursor = FInputSize;
  return false;
}

// The same search as FindNextSignature, in slices, so that a long stretch
// without headers still shows the scan's progress.
bool TMendora::FindNextLocalHeader(int64_t& Cursor) {
  int64_t From = std::max<int64_t>(Cursor, 3);
  for (;;) {
    const int64_t Limit = std::min(FInputSize, From + kSearchSlice);
    const int64_t Found = SearchSignature(From, Limit, FHeaderSkip, kLocalHeaderSignature);
    if (Found >= 0 || Limit == FInputSize) {
      Cursor = Found >= 0 && Found + kLocalHeaderRoom < FInputSize ? Found : FInputSize;
      return Cursor < FInputSize;
    }
    From = Limit;  // the next slice's first window ends at Limit
    Progress(TEnginePhase::epScan, From, FInputSize);
  }
}

bool TMendora::FindNextDataDescriptor(int64_t& Cursor) const {
  return FindNextSignature(Cursor, FDescriptorSkip, kDataDescriptorSignature, kDescriptorRoom);
}

// The answer of FindNextDataDescriptor with the cursor at DataStart, taken
// from the signatures already known where it can be. Entries that ask for a
// descriptor lie close together, but a search may run far past them; without
// this memory a run of headers whose descriptors are missing would search the
// rest of the image once for each header.
bool TMendora::DescriptorAfter(int64_t DataStart, int64_t& Found) {
  const int64_t First = DataStart - 3;  // first candidate position
  auto& Span = FDescriptors;
  auto CollectAll = [this](int64_t From, int64_t To, std::vector<int64_t>& Out) {
    const int64_t Limit = std::min<int64_t>(To + 3, FInputSize);
    for (int64_t At = SearchSignature(From + 3, Limit, FDescriptorSkip, kDataDescriptorSignature); At >= 0;
         At = SearchSignature(At + 4 + 3, Limit, FDescriptorSkip, kDataDescriptorSignature))
      Out.push_back(At);
  };
  if (Span.Begin == Span.End) Span.Begin = Span.End = First;
  if (First < Span.Begin) {
    std::vector<int64_t> Before;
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
    if (At >= 0) Span.Found.push_back(At);
    Span.End = At >= 0 ? At + 1 : std::max<int64_t>(Span.End, FInputSize);
  }
  if (At < 0 || At + kDescriptorRoom >= FInputSize) return false;
  Found = At;
  return true;
}

// Judges the entry whose local header begins at Info.InputOffset by its
// structure alone. Returns null when it is intact, with End just after its
// data, or after its data descriptor; otherwise the first check it failed.
// On return Info holds the header's fields, and its name unless a name check
// failed.
const char* TMendora::JudgeEntry(TFileInfo& Info, int64_t& End) {
  const int64_t N = FInputSize;
  const int64_t Start = Info.InputOffset;
  const uint8_t* Name = FInput + Start + kLocalHeaderSize;
  if (Info.NameLength == 0) return EntryReason::NameMissing;             // a name must be present
  if (Info.NameLength > kMaxNameLength) return EntryReason::NameTooLong; // and short
  if (Start + kLocalHeaderSize + Info.NameLength > N) return EntryReason::NameOutside;  // and inside the image
  if (std::any_of(Name, Name + Info.NameLength, [](uint8_t C) { return C < 0x20; }))
    return EntryReason::NameControl;                                     // and free of control bytes
  Info.EntryName.assign(reinterpret_cast<const char*>(Name), Info.NameLength);

  const int64_t DataStart = Start + kLocalHeaderSize + Info.NameLength + Info.ExtraLength;
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    int64_t At;
    if (!DescriptorAfter(DataStart, At)) return EntryReason::NoDescriptor;  // the data must be followed by a descriptor
    Info.ReadDescriptorFields(FInput + At + 4);
    End = At + kDescriptorSize;
    if (At != DataStart + Info.CompressedSize) return EntryReason::DescriptorMisplaced;  // right after its data
  } else {
    End = DataStart + Info.CompressedSize;
  }
  if (End > N) return EntryReason::DataOutside;                                  // the data must lie inside the image
  if (Info.CompressedSize > Info.UncompressedSize) return EntryReason::SizesImplausible;  // and the sizes be plausible
  return nullptr;
}

void TMendora::Report(const TFileInfo& Info, bool OK, const char* Reason, bool Proved) {
  if (OnFileFound) OnFileFound(this, Info.EntryName, OK);
  if (!OnEntryJudged) return;
  const int64_t NameAt = Info.InputOffset + kLocalHeaderSize;
  const int64_t NameLength = std::clamp<int64_t>(FInputSize - NameAt, 0, Info.NameLength);
  const std::string_view NameBytes(reinterpret_cast<const char*>(FInput + std::min(NameAt, FInputSize)),
                                   static_cast<size_t>(NameLength));
  OnEntryJudged(this, TEntryReport{Info.InputOffset, Info.EntryName, NameBytes, OK, Reason, Proved});
}

void TMendora::Progress(TEnginePhase Phase, int64_t Done, int64_t Total, bool Always) {
  if (!OnProgress) return;
  if (!Always && Done - FProgressReported < kProgressStep && Done < Total) return;
  FProgressReported = Done;
  OnProgress(this, Phase, Done, Total);
}

void TMendora::ScanEntries() {
  if (FHeaderSkip[0] == 0) BuildSkipTables();
  FProgressReported = 0;
  Progress(TEnginePhase::epScan, 0, FInputSize, true);
  if (Judge == TJudge::jdDeep)
    ScanEntriesDeep();
  else
    ScanStructure(3);  // the first window covers bytes 0 to 3
  Progress(TEnginePhase::epScan, FInputSize, FInputSize, true);
}

// The structural judge's walk, from the window whose last byte is Cursor to
// the end of the image.
void TMendora::ScanStructure(int64_t Cursor) {
  while (FindNextLocalHeader(Cursor)) {
    const int64_t Start = Cursor;
    auto Info = std::make_unique<TFileInfo>();
    Info->ReadLocalFields(FInput + Start + 4);
    Info->InputOffset = Start;
    Info->LocalHeaderOffset = static_cast<uint32_t>(Start);
    int64_t End = 0;
    if (const char* Reason = JudgeEntry(*Info, End)) {
      Report(*Info, false, Reason, false);
      Cursor = Start + 4;  // the next candidate begins one byte after this signature
    } else {
      Info->LocalPartLength = End - Start;
      FEntries.push_back(std::move(Info));
      Report(*FEntries.back(), true, nullptr, false);
      Cursor = End;  // what lies inside an intact entry is never looked at
    }
    Progress(TEnginePhase::epScan, Cursor, FInputSize);
  }
}

void TMendora::Fix(TCustomMemoryStream* Input, TStream* Output) {
  if (Input == nullptr || Output == nullptr) throw Exception("No input or no output stream has been defined");
  FInput = static_cast<const uint8_t*>(Input->Memory());
  FInputSize = Input->Size();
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
