// TMendora's HearCentralDirectory: the archive's own central directory as a
// second witness, after the deep judge's scan. Where a header of it agrees
// with an entry kept (same place, name, CRC-32 and sizes), the new central
// header says what it said (version made by, attributes, extra fields,
// comment). Where it names an entry whose local header was not kept (a
// header whose own fields were hit: its name length, method, signature), the
// data is looked for where the header's offset leads and proved by decoding
// it and checking its CRC-32, as the scan proves; proved, the entry is kept
// with a local header written anew.
//
// Offsets in the directory are the archive's as its writer saw them: a
// self-extracting stub, an archive concatenated to another, or the parts of
// a split archive joined put the local headers elsewhere in the image. The
// shifts are learnt from the entries kept: for each disk, the distance from
// the offset that a header gives to where the local header of that name was
// found, taking the most frequent.
//
// All of it is charged to the deep judge's work limit: the search for
// headers, each header read and every proof. An image without a central
// directory, or whose every header agrees with an entry kept, costs the
// search only and changes nothing.

#include <algorithm>
#include <map>

#include "engine/CentralDirectory.h"
#include "engine/EntryName.h"
#include "engine/EntryProof.h"
#include "engine/Mendora.h"
#include "engine/ZipFormat.h"

namespace {

constexpr const char* kCentralWitness = "central";
// Names matched for each header when learning shifts, and shifts counted in
// all: enough for any real archive, and no crafted one costs more.
constexpr size_t kNameMatchesPerHeader = 4;
constexpr size_t kMaxShiftsCounted = 4096;
// Shifts tried for each header: the most frequent ones of its disk.
constexpr size_t kShiftsPerDisk = 2;
// Where the local header is too damaged to tell its extra field's length,
// the lengths tried, from 0 on.
constexpr int kExtraWindow = 64;
// What each try is charged beside what its proof costs, empty data and
// tries passed over included: about what starting a proof costs, in bytes
// read, so that no directory of many headers costs more than the limit
// allows.
constexpr int64_t kTryCost = 1024;

// The entries kept so far, by position: they are kept in increasing order.
class TKeptEntries {
 public:
  explicit TKeptEntries(const std::vector<std::unique_ptr<TFileInfo>>& Entries) : FEntries(Entries) {}

  TFileInfo* At(int64_t Offset) const {
    const auto It = First(Offset);
    return It != FEntries.end() && (*It)->InputOffset == Offset ? It->get() : nullptr;
  }
  // Whether some entry's local part shares a byte with [Begin, End).
  bool Overlaps(int64_t Begin, int64_t End) const {
    const auto It = First(Begin);
    if (It != FEntries.end() && (*It)->InputOffset < End) return true;
    if (It == FEntries.begin()) return false;
    const TFileInfo& Before = **std::prev(It);
    return Before.InputOffset + Before.LocalPartLength > Begin;
  }

 private:
  std::vector<std::unique_ptr<TFileInfo>>::const_iterator First(int64_t Offset) const {
    return std::lower_bound(FEntries.begin(), FEntries.end(), Offset,
                            [](const std::unique_ptr<TFileInfo>& Entry, int64_t At) { return Entry->InputOffset < At; });
  }

  const std::vector<std::unique_ptr<TFileInfo>>& FEntries;
};

bool Inside(const std::vector<std::pair<int64_t, int64_t>>& Extents, int64_t At) {
  const auto It = std::upper_bound(Extents.begin(), Extents.end(), std::make_pair(At, INT64_MAX));
  return It != Extents.begin() && At < std::prev(It)->second;
}

// The header says what the kept entry holds.
bool Agrees(const TFileInfo& Kept, const TCentralRecord& Record) {
  return Kept.EntryName == Record.Name && Kept.Crc32 == Record.Fields.Crc32 &&
         Kept.CompressedSize64 == Record.Compressed && Kept.UncompressedSize64 == Record.Uncompressed;
}

void TakeWhatItSaid(TFileInfo& Info, const TCentralRecord& Record) {
  Info.MadeByVersion = Record.Fields.MadeByVersion;
  Info.MadeByHost = Record.Fields.MadeByHost;
  Info.InternalAttributes = Record.Fields.InternalAttributes;
  Info.ExternalAttributes = Record.Fields.ExternalAttributes;
  Info.CentralRecordAt = Record.At;
}

// For each disk, the shifts learnt, most frequent first.
using TShifts = std::map<uint32_t, std::vector<int64_t>>;

TShifts LearnShifts(const uint8_t* Image, int64_t Size, const std::vector<int64_t>& Records,
                    const std::vector<std::unique_ptr<TFileInfo>>& Entries) {
  std::vector<std::pair<std::string_view, int64_t>> Names;  // of the entries kept, with their positions
  Names.reserve(Entries.size());
  for (const auto& Entry : Entries) Names.emplace_back(Entry->EntryName, Entry->InputOffset);
  std::sort(Names.begin(), Names.end());
  std::map<std::pair<uint32_t, int64_t>, int64_t> Counts;  // (disk, shift) -> headers that bear it out
  for (const int64_t At : Records) {
    TCentralRecord Record;
    if (!ReadCentralRecord(Image, Size, At, Record) || Record.Offset > static_cast<uint64_t>(Size)) continue;
    auto It = std::lower_bound(Names.begin(), Names.end(), std::make_pair(Record.Name, INT64_MIN));
    for (size_t N = 0; N < kNameMatchesPerHeader && It != Names.end() && It->first == Record.Name; ++N, ++It) {
      const auto Key = std::make_pair(Record.Disk, It->second - static_cast<int64_t>(Record.Offset));
      const auto Found = Counts.find(Key);
      if (Found != Counts.end())
        ++Found->second;
      else if (Counts.size() < kMaxShiftsCounted)
        Counts.emplace(Key, 1);
    }
  }
  std::map<uint32_t, std::vector<std::pair<int64_t, int64_t>>> ByDisk;  // disk -> (count, shift)
  for (const auto& [Key, Count] : Counts) ByDisk[Key.first].emplace_back(Count, Key.second);
  TShifts Shifts;
  for (auto& [Disk, Counted] : ByDisk) {
    std::sort(Counted.begin(), Counted.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    for (size_t I = 0; I < Counted.size() && I < kShiftsPerDisk; ++I) Shifts[Disk].push_back(Counted[I].second);
  }
  return Shifts;
}

}  // namespace

// Before the scan: a whole directory at the image's end tells the name of
// each entry by where its local header stands. Its search and reading are
// charged to the work limit.
void TMendora::ReadTailDirectory() {
  const std::atomic<bool> NoCancel{false};
  TWorkMeter Meter(NoCancel, ProofLimit.Allowed(FInputSize) - FSpent);
  TCentralDirectory Directory(FInput, FInputSize);
  const bool Whole = Directory.FindAtTail(Meter);
  FSpent += Meter.Spent();
  if (!Whole) return;
  for (const int64_t At : Directory.Records()) {
    TCentralRecord Record;
    if (!ReadCentralRecord(FInput, FInputSize, At, Record) || Record.Offset > static_cast<uint64_t>(FInputSize)) continue;
    FTailRecords.emplace(static_cast<int64_t>(Record.Offset) + *Directory.TailShift(), At);
  }
}

// Whether the whole directory at the image's end gives the proved entry
// Info the same CRC-32 and sizes under another name.
bool TMendora::NameDisagrees(const TFileInfo& Info) const {
  const auto It = FTailRecords.find(Info.InputOffset);
  TCentralRecord Record;
  if (It == FTailRecords.end() || !ReadCentralRecord(FInput, FInputSize, It->second, Record)) return false;
  return Record.Fields.Crc32 == Info.Crc32 && Record.Compressed == Info.CompressedSize64 &&
         Record.Uncompressed == Info.UncompressedSize64 && Record.Name != Info.EntryName;
}

void TMendora::HearCentralDirectory() {
  if (FWorkExhausted) return;
  const int64_t Allowed = ProofLimit.Allowed(FInputSize);
  const std::atomic<bool> NoCancel{false};
  const TKeptEntries Kept(FEntries);

  // A header inside an entry's data belongs to an archive stored in it.
  TCentralDirectory Directory(FInput, FInputSize);
  {
    TWorkMeter Meter(NoCancel, Allowed - FSpent);
    Directory.Find(Meter, [&](int64_t At) { return Kept.Overlaps(At, At + 1) || Inside(FLeftOutExtents, At); });
    FSpent += Meter.Spent();
    if (Meter.Exhausted()) return;
  }
  if (Directory.Records().empty()) return;
  const TShifts Learnt = LearnShifts(FInput, FInputSize, Directory.Records(), FEntries);
  auto ShiftsFor = [&](uint32_t Disk) {
    std::vector<int64_t> Shifts;
    if (const auto It = Learnt.find(Disk); It != Learnt.end()) Shifts = It->second;
    if (Directory.TailShift()) Shifts.push_back(*Directory.TailShift());
    Shifts.push_back(0);
    std::vector<int64_t> Unique;
    for (const int64_t Shift : Shifts)
      if (std::find(Unique.begin(), Unique.end(), Shift) == Unique.end()) Unique.push_back(Shift);
    return Unique;
  };

  TEntryProver Prover(FInput, FInputSize);
  std::vector<std::unique_ptr<TFileInfo>> Witnessed;
  std::map<int64_t, int64_t> WitnessedExtents;  // begin -> end, none overlapping
  auto OverlapsWitnessed = [&](int64_t Begin, int64_t End) {
    const auto After = WitnessedExtents.lower_bound(Begin);
    if (After != WitnessedExtents.end() && After->first < End) return true;
    return After != WitnessedExtents.begin() && std::prev(After)->second > Begin;
  };
  bool AnyAgreed = false;
  for (const int64_t At : Directory.Records()) {
    TCentralRecord Record;
    if (!ReadCentralRecord(FInput, FInputSize, At, Record)) continue;
    FSpent += kCentralHeaderSize + Record.Fields.NameLength;
    if (FSpent > Allowed) break;
    if (Record.Offset > static_cast<uint64_t>(FInputSize)) continue;  // no shift brings it into the image
    const std::vector<int64_t> Shifts = ShiftsFor(Record.Disk);

    bool Covered = false;  // a local header was kept where the directory leads
    for (const int64_t Shift : Shifts) {
      TFileInfo* Entry = Kept.At(static_cast<int64_t>(Record.Offset) + Shift);
      if (Entry == nullptr) continue;
      Covered = true;
      if (Entry->CentralRecordAt < 0 && Agrees(*Entry, Record)) {
        TakeWhatItSaid(*Entry, Record);
        AnyAgreed = true;
      }
      break;
    }
    if (Covered) continue;
    const uint16_t Method = Record.Fields.CompressionMethod;
    if ((Record.Fields.GeneralFlags & kFlagEncrypted) || (Method != kMethodStored && Method != kMethodDeflated))
      continue;  // only what decodes can be proved

    // The data begins after the local header's extra field: its length is
    // taken from the header's field first, then from the directory's, then
    // a small window of lengths is tried. Where the header still stands (its
    // signature and name in place) and the data is stored, whose every try
    // costs a pass over it, the window is left out.
    bool Proved = false;
    for (size_t S = 0; S < Shifts.size() && !Proved && FSpent <= Allowed; ++S) {
      const int64_t Local = static_cast<int64_t>(Record.Offset) + Shifts[S];
      const int64_t NameEnd = Local + kLocalHeaderSize + Record.Fields.NameLength;
      if (Local < 0 || NameEnd > FInputSize) continue;
      const uint8_t* Header = FInput + Local;
      const bool Standing = GetU32(Header) == kLocalHeaderSignature &&
                            std::equal(Record.Name.begin(), Record.Name.end(), Header + kLocalHeaderSize);
      std::vector<int> Lengths{GetU16(Header + kLocalExtraLengthAt), Record.Fields.ExtraLength};
      if (!Standing || Method != kMethodStored)
        for (int Length = 0; Length <= kExtraWindow; ++Length) Lengths.push_back(Length);
      for (size_t L = 0; L < Lengths.size() && !Proved && FSpent <= Allowed; ++L) {
        if (std::find(Lengths.begin(), Lengths.begin() + static_cast<ptrdiff_t>(L), Lengths[L]) !=
            Lengths.begin() + static_cast<ptrdiff_t>(L))
          continue;  // tried already
        const int64_t Data = NameEnd + Lengths[L];
        FSpent += kTryCost;
        if (Data > FInputSize || Record.Compressed > static_cast<uint64_t>(FInputSize - Data)) continue;
        const int64_t End = Data + static_cast<int64_t>(Record.Compressed);
        if (Kept.Overlaps(Local, End) || OverlapsWitnessed(Local, End)) continue;
        TEntryProof Proof = Prover.ProveData(Record.Fields, Data, Record.Compressed, Record.Uncompressed, NoCancel,
                                             Allowed - FSpent);
        FSpent += Proof.Cost;
        if (Proof.Exhausted || FSpent > Allowed) break;
        if (Proof.Reason != nullptr) continue;
        TFileInfo& Info = *Proof.Info;
        Info.EntryName.assign(Record.Name);
        Info.DiskNumberStart = 0;  // the new archive is one disk
        Info.InputOffset = Local;
        Info.RebuiltDataAt = Data;
        Info.LocalPartLength = kLocalHeaderSize + Info.NameLength + (Info.Zip64Sizes ? kZip64SizesExtraSize : 0) +
                               static_cast<int64_t>(Info.CompressedSize64);
        TakeWhatItSaid(Info, Record);
        WitnessedExtents.emplace(Local, End);
        Witnessed.push_back(std::move(Proof.Info));
        Proved = true;
      }
    }
  }
  if (AnyAgreed || !Witnessed.empty()) FArchiveComment = Directory.Comment();
  for (auto& Info : Witnessed) {
    FEntries.push_back(std::move(Info));
    Report(*FEntries.back(), true, nullptr, true, kCentralWitness);
  }
}
