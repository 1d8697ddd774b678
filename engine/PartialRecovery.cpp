#include "engine/PartialRecovery.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Inflater.h"
#include "engine/MarkedInflater.h"
#include "engine/MethodDecoders.h"

namespace {

using TStop = TMarkedInflater::TStop;

// Decoding goes in slices of this much input, each charged before the next.
constexpr uint64_t kSliceBits = uint64_t{8} << 23;  // 8 MiB
// At most this many parts, gaps between them, in one entry; the rest is missing.
constexpr int kMaxParts = 4096;
constexpr size_t kStoredPiece = size_t{1} << 20;
// Garbage breaks the encoder's rule (see TMarkedInflater::FirstLongerMatch)
// within this much output of where it begins, but for a chance of about 1
// in 10^10 in text.
constexpr uint64_t kGarbageLead = 4096;
// An encoder keeps the rule if it breaks it at most once in this much output.
constexpr uint64_t kKeptRuleSpan = uint64_t{256} << 10;
// The window that a part after a gap may take from the part before it.
constexpr uint64_t kTail = uint64_t{1} << 16;

bool Known(uint64_t Length) { return Length != kUnknownLength; }

// Where the search for a clean block begins after decoding failed at bit
// Failed in the block that began at BlockBit: a block may begin before the
// failure, when the damage ended and garbage decoding went on, so from just
// after that block's start, but no more than kSearchBack bits before.
constexpr uint64_t kSearchBack = uint64_t{32} << 13;  // 32 KiB
uint64_t SearchStart(uint64_t BlockBit, uint64_t Failed) {
  return std::max(BlockBit + 1, Failed - std::min(Failed, kSearchBack));
}

TPartialResult RecoverStored(const TPartialSource& Source, TPartialOutput& Output, const TWorkCharge& Charge) {
  TPartialResult Result;
  uint64_t Stated = Known(Source.Compressed) ? Source.Compressed : Source.Uncompressed;
  const uint64_t Present = std::min(Source.Available, Stated);
  uint32_t Crc = 0;
  uint64_t Done = 0;
  while (Done < Present) {
    const size_t Piece = static_cast<size_t>(std::min<uint64_t>(kStoredPiece, Present - Done));
    Output.Write(Done, Source.Data + Done, Piece);
    Crc = UpdateCrc32(Crc, Source.Data + Done, Piece);
    Done += Piece;
    if (!Charge(Piece)) break;
  }
  Result.Stopped = Done < Present;
  const bool Whole = Done == Stated || (!Known(Stated) && Done == Source.Available);
  const bool SizesAgree = !Known(Source.Uncompressed) || Source.Uncompressed == Done;
  const bool CrcFails = Source.Crc && *Source.Crc != Crc;
  Result.Proved = Whole && SizesAgree && Source.Crc && !CrcFails;
  // A cut leaves the bytes before it as they were; a whole entry that fails
  // its CRC-32 is damaged somewhere in them.
  Result.Map.Add(0, Done, Whole && (CrcFails || !SizesAgree) ? TByteStatus::bsUnproved : TByteStatus::bsDecoded);
  Result.Map.Extend(Known(Source.Uncompressed) ? Source.Uncompressed : Known(Stated) ? Stated : Done);
  return Result;
}

// Deflate or Deflate64 data, part after part, gap after gap.
class TDeflateRecovery {
 public:
  TDeflateRecovery(const TPartialSource& Source, TPartialOutput& Output, const TWorkCharge& Charge,
                   const TBlockSearchLimits& Limits)
      : FSource(Source),
        FOutput(Output),
        FCharge(Charge),
        FLimits(Limits),
        FInflater(Source.Method == kMethodDeflate64),
        FSize(Known(Source.Compressed) ? std::min(Source.Available, Source.Compressed) : Source.Available),
        FEndExact(Known(Source.Compressed) && Source.Available >= Source.Compressed) {}

  TPartialResult Run();

 private:
  struct TPart {
    TStop Stop = TStop::stEnded;
    uint64_t Produced = 0;
    bool Whole = false;  // the stream ended where the data does
  };
  // What to do with a part's output: count it and take its CRC-32, or
  // write it from Position, up to WriteLimit bytes.
  struct TUse {
    bool Write = false;
    uint64_t Position = 0;
    uint64_t WriteLimit = UINT64_MAX;
    bool KnownHistory = false;  // the first part's end, as written, is the history where it reaches
  };
  TPart Decode(uint64_t Bit, bool History, const TUse& Use);
  void SetKnownHistory(TMarkedInflater& Inflater, uint64_t Position);
  void Emit(uint64_t Position, const uint8_t* Bytes, const uint8_t* Missing, size_t Length);
  uint64_t Place(uint64_t End, uint64_t Estimate, const TPart& Next);
  void WriteFirst(uint64_t Seen, uint64_t Trusted);

  const TPartialSource& FSource;
  TPartialOutput& FOutput;
  const TWorkCharge& FCharge;
  const TBlockSearchLimits& FLimits;
  TMarkedInflater FInflater;
  const uint64_t FSize;  // the bytes of data that are read
  const bool FEndExact;  // the data ends where the stream should
  TPartialResult FResult;
  uint64_t FPartBit = 0;             // where the part under way began
  uint64_t FReadBits = 0, FMade = 0;  // by the parts written so far: the rate at which the data decodes
  uint32_t FCrc = 0;
  uint64_t FSeen = 0;                      // where the first part's writing ended
  uint64_t FTrusted = 0;                   // where its decoded bytes ended
  std::vector<uint8_t> FTail;              // its last bytes, up to a window's length
  std::vector<uint8_t> FZeros;             // written for missing bytes
};

// Decodes one part from Bit to where it stops, as Use says.
TDeflateRecovery::TPart TDeflateRecovery::Decode(uint64_t Bit, bool History, const TUse& Use) {
  FInflater.Begin(FSource.Data, FSize, Bit, History);
  if (Use.KnownHistory) SetKnownHistory(FInflater, Use.Position);
  FPartBit = FInflater.Bit();
  FCrc = 0;
  uint64_t Position = Use.Position;
  const TMarkedInflater::TSink Sink = [&](const uint8_t* Bytes, const uint8_t* Missing, size_t Length) {
    if (!Use.Write) {
      FCrc = UpdateCrc32(FCrc, Bytes, Length);
      return;
    }
    const uint64_t Room = Use.WriteLimit - std::min(Use.WriteLimit, Position - Use.Position);
    const size_t Written = static_cast<size_t>(std::min<uint64_t>(Room, Length));
    if (Written > 0) Emit(Position, Bytes, Missing, Written);
    // The first part keeps its last window, the history of the part after its gap.
    const uint64_t TailFrom = Use.WriteLimit == UINT64_MAX ? UINT64_MAX : Use.WriteLimit - std::min(Use.WriteLimit, kTail);
    for (uint64_t P = std::max(Position, TailFrom); P < Position + Written; ++P) FTail.push_back(Bytes[P - Position]);
    Position += Length;
  };
  TPart Part;
  for (;;) {
    const uint64_t FromBit = FInflater.Bit(), FromOutput = FInflater.Produced();
    const uint64_t OutputLimit = Use.Write && Use.WriteLimit != UINT64_MAX ? Use.WriteLimit : UINT64_MAX;
    Part.Stop = FInflater.Run(FInflater.Bit() + kSliceBits, OutputLimit, Sink);
    const bool Go = FCharge((FInflater.Bit() - FromBit) / 8 + FInflater.Produced() - FromOutput);
    if (!Go) FResult.Stopped = true;
    if (Part.Stop != TStop::stLimit || !Go || FInflater.Produced() >= OutputLimit) break;
  }
  Part.Produced = FInflater.Produced();
  Part.Whole = Part.Stop == TStop::stEnded && (!FEndExact || (FInflater.Bit() + 7) / 8 == FSize);
  return Part;
}

// The window before Position as the first part's end left it, where the
// part after the gap lies at its right place: the first part's trusted
// bytes are known; its unproved end and the gap are not.
void TDeflateRecovery::SetKnownHistory(TMarkedInflater& Inflater, uint64_t Position) {
  const uint64_t Length = std::min(Position, kTail);
  std::vector<uint8_t> Bytes(Length, 0), Missing(Length, 1);
  const uint64_t TailStart = FSeen - FTail.size();
  for (uint64_t I = 0; I < Length; ++I) {
    const uint64_t At = Position - Length + I;
    if (At >= TailStart && At < FTrusted) Bytes[I] = FTail[At - TailStart], Missing[I] = 0;
  }
  Inflater.SetHistory(Bytes.data(), Missing.data(), Length);
}

// Bytes taken from the unknown history are written as zeros: what stands
// there is no data.
void TDeflateRecovery::Emit(uint64_t Position, const uint8_t* Bytes, const uint8_t* Missing, size_t Length) {
  if (Missing == nullptr) {
    FOutput.Write(Position, Bytes, Length);
    FResult.Map.Add(Position, Length, TByteStatus::bsDecoded);
    return;
  }
  for (size_t I = 0; I < Length;) {
    size_t Run = 1;
    while (I + Run < Length && Missing[I + Run] == Missing[I]) ++Run;
    if (Missing[I]) {
      FZeros.resize(std::max(FZeros.size(), Run));
      FOutput.Write(Position + I, FZeros.data(), Run);
    } else {
      FOutput.Write(Position + I, Bytes + I, Run);
    }
    FResult.Map.Add(Position + I, Run, Missing[I] ? TByteStatus::bsMissing : TByteStatus::bsDecoded);
    I += Run;
  }
}

// Where a part found after a gap that follows output End begins: back
// from the entry's end when it runs to the stream's end and the entry's
// size is known; else at Estimate, kept inside the entry.
uint64_t TDeflateRecovery::Place(uint64_t End, uint64_t Estimate, const TPart& Next) {
  const uint64_t Stated = FSource.Uncompressed;
  if (Known(Stated) && Next.Whole && Stated >= End + Next.Produced) {
    FResult.Placement = TPlacement::plFromEnd;
    return Stated - Next.Produced;
  }
  if (Known(Stated) && Estimate + Next.Produced > Stated) return std::max(End, Stated - std::min(Stated, Next.Produced));
  return Estimate;
}

TPartialResult TDeflateRecovery::Run() {
  const uint64_t Stated = FSource.Uncompressed;
  // The first part is decoded twice: counted, to see whether and where it
  // is damaged, then written as far as it can be trusted.
  TPart Part = Decode(0, false, {});
  const bool Whole = Part.Whole;
  const bool Holds = Whole && (!Known(Stated) || Part.Produced == Stated) && (!FSource.Crc || *FSource.Crc == FCrc);
  const bool Cut = Part.Stop == TStop::stInputEnd && !FEndExact;
  FResult.Proved = Holds && FSource.Crc;
  const uint64_t Failed = Part.Stop == TStop::stFault ? FInflater.FaultBit() : FInflater.Bit();
  const uint64_t FailedBlockBit = FInflater.BlockBit();
  const uint64_t FirstBroken = FInflater.FirstLongerMatch();
  const uint64_t NextBlockBit = FInflater.BlockAfterBit(), NextBlockOutput = FInflater.BlockAfterOutput();
  uint64_t Seen = Part.Produced;     // the damage showed here; nothing after it is written
  uint64_t Trusted = Part.Produced;  // the damage began after this
  if (Holds || Cut) {
    WriteFirst(Seen, Trusted);
    if (Known(Stated)) FResult.Map.Extend(Stated);
    return std::move(FResult);
  }

  // Decoding fails only some way after the damage begins: the block in
  // which it failed, and kSuspectSpan before, may hold decoded garbage.
  // Data that decodes to its end and fails its checks may hold it anywhere.
  Trusted = Whole ? 0 : std::min(FInflater.BlockOutput(), Seen - std::min(Seen, kSuspectSpan));
  // Where decoding goes on after the damage: the next block that decodes
  // cleanly; or, where the data decoded on in step after the garbage but
  // shifted, the first block after the garbage.
  uint64_t From = NextBlockBit;
  uint64_t Estimate = NextBlockOutput;
  if (!Whole) {
    const TBlockFound Found =
        FindBlockStart(FInflater, FSource.Data, FSize, FEndExact, SearchStart(FailedBlockBit, Failed), Failed, FLimits, FCharge);
    if (Found.Stopped) FResult.Stopped = true;
    From = Found.Found ? Found.Bit : TMarkedInflater::kNever;
  }
  TPart Counted;  // the part after the gap, counted first to be placed
  bool Keeps = false;
  if (From != TMarkedInflater::kNever && !FResult.Stopped) {
    Counted = Decode(From, true, {});
    // An encoder that keeps its rule in the part after the damage kept it
    // before: where the rule was first broken, the garbage began.
    Keeps = FInflater.LongerMatches() * kKeptRuleSpan <= FInflater.Produced();
  }
  if (Keeps && FirstBroken < Seen) {
    Seen = FirstBroken;
    Trusted = FirstBroken - std::min(FirstBroken, kGarbageLead);
  }
  if (Whole && !Keeps) From = TMarkedInflater::kNever;  // hidden damage: all of it handed back, unproved
  if (FResult.Stopped) From = TMarkedInflater::kNever;
  WriteFirst(Seen, Trusted);
  if (!Whole) {
    const double Rate = static_cast<double>(FMade) / static_cast<double>(FReadBits / 8 + 1);
    Estimate = Seen + static_cast<uint64_t>(Rate * static_cast<double>(From > Failed ? (From - Failed) / 8 : 0));
  }

  // Part after part, gap after gap.
  uint64_t End = Seen;
  for (int Parts = 1; From != TMarkedInflater::kNever && Parts < kMaxParts && !FResult.Stopped; ++Parts) {
    const TPlacement Before = FResult.Placement;
    const uint64_t Position = Place(End, std::max(End, Estimate), Counted);
    // Placed back from the end right after the first part, the part can
    // take what it refers to from it.
    const bool KnownHistory = Parts == 1 && FResult.Placement == TPlacement::plFromEnd && Before != FResult.Placement;
    Part = Decode(From, true, {true, Position, UINT64_MAX, KnownHistory});
    FReadBits += FInflater.Bit() - FPartBit;
    FMade += Part.Produced;
    End = Position + Part.Produced;
    if (Part.Whole || (Part.Stop == TStop::stInputEnd && !FEndExact)) break;
    // Damage again: the same doubt about the block in which it showed.
    const uint64_t Suspect = std::min(FInflater.BlockOutput(), Part.Produced - std::min(Part.Produced, kSuspectSpan));
    FResult.Map.Downgrade(Position + Suspect, TByteStatus::bsUnproved);
    const uint64_t Past = Part.Stop == TStop::stFault ? FInflater.FaultBit() : FInflater.Bit();
    const TBlockFound Found =
        FindBlockStart(FInflater, FSource.Data, FSize, FEndExact, SearchStart(FInflater.BlockBit(), Past), Past, FLimits, FCharge);
    if (Found.Stopped) FResult.Stopped = true;
    if (!Found.Found || FResult.Stopped) break;
    From = Found.Bit;
    const double Rate = static_cast<double>(FMade) / static_cast<double>(FReadBits / 8 + 1);
    Estimate = End + static_cast<uint64_t>(Rate * static_cast<double>(From > Past ? (From - Past) / 8 : 0));
    Counted = Decode(From, true, {});
  }
  if (Known(Stated)) FResult.Map.Extend(Stated);
  return std::move(FResult);
}

// Writes the first part up to Seen, decoded up to Trusted and unproved after.
void TDeflateRecovery::WriteFirst(uint64_t Seen, uint64_t Trusted) {
  FTail.clear();
  const TPart Part = Decode(0, false, {true, 0, Seen});
  FSeen = std::min(Seen, Part.Produced);
  FTrusted = std::min(Trusted, FSeen);
  FReadBits = FInflater.Bit();
  FMade = Part.Produced;
  FResult.Map.Extend(FSeen);
  if (Trusted < FSeen) FResult.Map.Downgrade(Trusted, TByteStatus::bsUnproved);
}

}  // namespace

bool PartialMethodKnown(uint16_t Method) {
  return Method == kMethodStored || Method == kMethodDeflated || Method == kMethodDeflate64;
}

TPartialResult RecoverPartial(const TPartialSource& Source, TPartialOutput& Output, const TWorkCharge& Charge,
                              const TBlockSearchLimits& Limits) {
  if (Source.Method == kMethodStored) return RecoverStored(Source, Output, Charge);
  return TDeflateRecovery(Source, Output, Charge, Limits).Run();
}
