#include "engine/PartialRun.h"

#include <algorithm>
#include <cstring>

#include "engine/FileInfo.h"
#include "engine/MapFile.h"
#include "engine/PartialRecovery.h"
#include "engine/SafeName.h"
#include "engine/ZipFormat.h"

namespace {

// The search for the end of data whose header defers its sizes is charged
// after each piece of this length.
constexpr uint64_t kSearchPiece = uint64_t{1} << 16;
// A map's text is at most this long, besides the entry's name: its comments,
// and a line of at most 40 bytes for each of its ranges.
constexpr uint64_t kMapRoom = 4096 + 40 * TPartialMap::kDefaultMaxRanges;

// Passes writes on below a limit of positions and drops the rest, noting
// that it did.
class TCappedOutput : public TPartialOutput {
 public:
  TCappedOutput(TPartialOutput& Output, uint64_t Limit) : FOutput(Output), FLimit(Limit) {}
  void Write(uint64_t Position, const uint8_t* Data, size_t Length) override {
    const uint64_t Room = Position < FLimit ? FLimit - Position : 0;
    if (Room < Length) FCut = true;
    const size_t Written = static_cast<size_t>(std::min<uint64_t>(Room, Length));
    if (Written > 0) FOutput.Write(Position, Data, Written);
    FExtent = std::max(FExtent, Position + Written);
  }
  bool Cut() const { return FCut; }
  uint64_t Extent() const { return FExtent; }

 private:
  TPartialOutput& FOutput;
  uint64_t FLimit;
  bool FCut = false;
  uint64_t FExtent = 0;  // the end of the furthest write
};

// Zeros over every missing byte up to End: a map whose ranges were merged
// marks missing some bytes that were written.
void ZeroMissing(TPartialOutput& Output, const TPartialMap& Map, uint64_t End) {
  static const uint8_t kZeros[1 << 16] = {};
  for (const TByteRange& R : Map.Ranges()) {
    if (R.Position >= End) break;
    if (R.Status != TByteStatus::bsMissing) continue;
    for (uint64_t At = R.Position; At < std::min(End, R.Position + R.Length);) {
      const size_t Piece = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, std::min(End, R.Position + R.Length) - At));
      Output.Write(At, kZeros, Piece);
      At += Piece;
    }
  }
}

// The map up to Length, for a file cut there.
TPartialMap CutMap(const TPartialMap& Map, uint64_t Length) {
  TPartialMap Cut;
  for (const TByteRange& R : Map.Ranges()) {
    if (R.Position >= Length) break;
    Cut.Add(R.Position, std::min(R.Length, Length - R.Position), R.Status);
  }
  Cut.Extend(Length);
  return Cut;
}

// Whether a ZIP record's signature begins at At, which has 4 bytes behind it.
bool RecordSignatureAt(const uint8_t* At) {
  const uint32_t Signature = GetU32(At);
  return Signature == kLocalHeaderSignature || Signature == kCentralHeaderSignature ||
         Signature == kDataDescriptorSignature || Signature == kEndOfCentralDirSignature ||
         Signature == kZip64EndSignature;
}

// Zeros, and all ones without a ZIP64 value, state nothing.
bool Stated(uint64_t Size) { return Size != 0 && Size != kMax32; }

}  // namespace

TPartialRun::TPartialRun(const std::string& Folder, const std::string& Prefix, const uint8_t* Image, int64_t Size,
                         const std::atomic<bool>& Cancel, const TPartialLimits& Limits)
    : FFolder(Folder),
      FFolderName(Folder),
      FPrefix(Prefix),
      FImage(Image),
      FSize(Size),
      FMeter(Cancel, Size > (INT64_MAX - Limits.WorkFixed) / Limits.WorkPerImageByte
                         ? INT64_MAX
                         : Limits.WorkPerImageByte * Size + Limits.WorkFixed),
      FBytesLeft(static_cast<uint64_t>(Size) > (UINT64_MAX - Limits.BytesFixed) / Limits.BytesPerImageByte
                     ? UINT64_MAX
                     : Limits.BytesPerImageByte * static_cast<uint64_t>(Size) + Limits.BytesFixed),
      FEntriesLeft(Limits.MaxEntries) {}

bool TPartialRun::Allow(bool Reached, const std::string& Text) {
  if (!Reached) return true;
  if (!FLimitReached && OnLimit) OnLimit(Text);
  FLimitReached = true;
  return false;
}

std::optional<TPartialWritten> TPartialRun::Recover(int64_t Offset, std::string_view NameBytes) {
  if (FLimitReached || Offset < 0 || FSize - Offset < kLocalHeaderSize) return std::nullopt;
  TFileInfo Info;
  Info.ReadLocalFields(FImage + Offset + 4);
  Info.InputOffset = Offset;
  const int64_t Data = Offset + kLocalHeaderSize + Info.NameLength + Info.ExtraLength;
  if (Data >= FSize) return std::nullopt;  // not one byte of data in the image
  if ((Info.GeneralFlags & kFlagEncrypted) || !PartialMethodKnown(Info.CompressionMethod)) return std::nullopt;

  const bool Deferred = Info.GeneralFlags & kFlagDataDescriptor;
  const TFileInfo::TStatedSizes Sizes = Info.StatedSizes(FImage, FSize);
  TPartialSource Source;
  Source.Data = FImage + Data;
  Source.Method = Info.CompressionMethod;
  Source.Available = static_cast<uint64_t>(FSize - Data);
  if (!Deferred || Stated(Sizes.Compressed)) Source.Compressed = Sizes.Compressed;
  if (!Deferred || Stated(Sizes.Uncompressed)) Source.Uncompressed = Sizes.Uncompressed;
  if (!Deferred || Info.Crc32 != 0) Source.Crc = Info.Crc32;
  const bool EndGuessed = Source.Compressed == kUnknownLength;
  if (EndGuessed) {  // up to the next record, searched piece by piece, each charged
    uint64_t Searched = 0;
    bool Found = false;
    while (!Found && Searched + 4 <= Source.Available) {
      const uint64_t From = Searched, To = std::min(Source.Available - 3, Searched + kSearchPiece);
      while (Searched < To && !(Found = RecordSignatureAt(Source.Data + Searched))) ++Searched;
      if (!FMeter.Charge(Searched - From + 1)) break;
    }
    if (Found) Source.Available = Searched;
  } else {
    Source.Available = std::min(Source.Available, Source.Compressed);
  }
  if (!Allow(FMeter.Exhausted(), "the work limit of --partial was reached; no more entries are written") ||
      FMeter.Stopped())
    return std::nullopt;
  if (Source.Available == 0) return std::nullopt;
  if (!Allow(FEntriesLeft == 0, "--partial wrote its limit of entries; no more are written")) return std::nullopt;
  // Room is kept for the longest map, which is written last.
  const uint64_t Room = FBytesLeft - std::min(FBytesLeft, kMapRoom + NameBytes.size());
  if (!Allow(Room == 0, "--partial wrote its limit of bytes; no more entries are written")) return std::nullopt;

  std::vector<std::string> Parts = SafeRelativePath(std::string(NameBytes));
  if (Parts.empty()) Parts.push_back("entry-" + std::to_string(Offset));
  if (!FPrefix.empty()) Parts.insert(Parts.begin(), FPrefix);
  TPartialFile File = FFolder.Create(std::move(Parts), "");
  --FEntriesLeft;

  TCappedOutput Capped(File, Room);
  const TWorkCharge Charge = [this, &Capped](uint64_t Units) { return FMeter.Charge(Units) && !Capped.Cut(); };
  TPartialResult Result = RecoverPartial(Source, Capped, Charge);
  if (Source.Method == kMethodStored) {
    const bool SizesDiffer = Source.Compressed != kUnknownLength && Source.Uncompressed != kUnknownLength &&
                             Source.Compressed != Source.Uncompressed;
    if (EndGuessed || SizesDiffer) Result.Map.Downgrade(0, TByteStatus::bsUnproved);
    // Stored data that the image's end cuts short: a cut, or sizes that were
    // hit and run on past the entry's end into the records after it. From
    // the first record's signature on, the bytes may be those records.
    if (!EndGuessed && !Result.Proved && Result.Map.Size() > 0) {
      const uint64_t Written = std::min<uint64_t>(Result.Map.Size(), Source.Available);
      for (uint64_t At = 0; At + 4 <= Written; ++At) {
        if (At % kSearchPiece == 0 && !FMeter.Charge(std::min(kSearchPiece, Written - At))) break;
        if (RecordSignatureAt(Source.Data + At)) {
          Result.Map.Downgrade(At, TByteStatus::bsUnproved);
          break;
        }
      }
    }
  }
  const bool Cut = Capped.Cut() || Result.Map.Size() > Room;
  if (Cut) {
    Result.Map = CutMap(Result.Map, Room);
    Result.Stopped = false;  // the map says why it ends, below
  }
  ZeroMissing(File, Result.Map, Capped.Extent());
  std::string MapText = MapFileText(Result, std::string(NameBytes));
  if (Cut) MapText.insert(MapText.find('\n') + 1, "# Cut at the byte limit of --partial: the content goes on\n");
  const uint64_t Length = Result.Map.Size();
  File.Finish(Length, MapText);
  FBytesLeft -= std::min(FBytesLeft, Length + MapText.size());
  if (Cut) Allow(true, "--partial wrote its limit of bytes; the rest is not written");
  else if (Result.Stopped) Allow(FMeter.Exhausted(), "the work limit of --partial was reached; no more entries are written");

  return TPartialWritten{FFolderName + "/" + File.RelativePath(), Length, Result.Map.Count(TByteStatus::bsDecoded),
                         Result.Map.Count(TByteStatus::bsMissing)};
}
