#include "engine/PartialRecovery.h"

#include <algorithm>
#include <vector>

#include "engine/Inflater.h"
#include "engine/MarkedInflater.h"
#include "engine/MethodDecoders.h"

namespace {

using TStop = TMarkedInflater::TStop;
using TRulePoint = TMatchRules::TPoint;
constexpr uint64_t kNever = TMarkedInflater::kNever;

// Decoding goes in slices of this much input, each charged before the next.
constexpr uint64_t kSliceBits = uint64_t{8} << 23;  // 8 MiB
// At most this many segments, gaps between them, in one entry; the rest is missing.
constexpr int kMaxParts = 4096;
constexpr size_t kStoredPiece = size_t{1} << 20;
// The rule span (engine/MatchRules.h): how many checks in a row must hold
// on either side of garbage.
constexpr uint32_t kRuleSpan = 256;
// The encoder is taken to keep a rule once this many of its checks in a
// row held; encoders that do not keep it break it every few hundred.
constexpr uint64_t kKeptRuleChecks = 4096;
// Without the rule, decoding fails only some way after the damage begins.
constexpr uint64_t kSuspectSpan = uint64_t{64} << 10;
// How much output a start inside a block may make before its rules count.
constexpr uint64_t kSettle = 256;
// Blocks of the regular sizes needed before one odd block is taken to hold
// hidden damage.
constexpr uint64_t kLeastRegularBlocks = 4;
// The window that a segment may take from the bytes before its gap.
constexpr uint64_t kTail = uint64_t{1} << 16;
// How far before a failure the search for the next block may begin.
constexpr uint64_t kSearchBack = uint64_t{32} << 13;  // 32 KiB

bool Known(uint64_t Length) { return Length != kUnknownLength; }

// Ranges of output positions, in order, that depend on doubtful bytes; past
// kMaxTaintRuns ranges, everything after the last one is taken as tainted.
class TTaint {
 public:
  static constexpr size_t kMaxTaintRuns = size_t{1} << 16;
  void Add(uint64_t Begin, uint64_t End) {
    if (Begin >= FAllFrom) return;
    if (!FRuns.empty() && FRuns.back().second == Begin) {
      FRuns.back().second = End;
    } else if (FRuns.size() < kMaxTaintRuns) {
      FRuns.emplace_back(Begin, End);
    } else {
      FAllFrom = Begin;
    }
  }
  bool Contains(uint64_t Position) const {
    if (Position >= FAllFrom) return true;
    const auto After = std::upper_bound(FRuns.begin(), FRuns.end(), Position,
                                        [](uint64_t P, const std::pair<uint64_t, uint64_t>& Run) { return P < Run.first; });
    return After != FRuns.begin() && Position < std::prev(After)->second;
  }
  bool Empty() const { return FRuns.empty() && FAllFrom == UINT64_MAX; }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> FRuns;
  uint64_t FAllFrom = UINT64_MAX;
};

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

// Deflate or Deflate64 data, segment after segment, gap after gap. Each
// segment is decoded twice: counted, to see where it is damaged and where
// the next one begins, then written as far as it can be trusted.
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
  // Where a segment's decoding begins: at the stream's start (with nothing
  // before it), at a block header, or inside the block whose header stands
  // at HeaderBit. A suspect start may lie in garbage.
  struct TStart {
    uint64_t Bit = 0;
    uint64_t HeaderBit = kNever;
    bool Suspect = false;
    bool StreamStart = false;
  };
  // What counting a segment found.
  struct TSegment {
    TStart From;
    // Pulled back: where the rules found it restart, Doubt bytes after its
    // start; the bytes before are unproved.
    TStart Resumed;
    uint64_t Doubt = 0;
    TMarkedInflater::TBlockShapes Shapes;
    TStop Stop = TStop::stEnded;
    uint64_t Produced = 0;
    bool Whole = false;  // the stream ended where the data does
    bool Cut = false;    // the data ran out, cut short
    uint64_t EndBit = 0;  // where it stopped: a fault's start, or after its last symbol
    uint64_t BlockBit = 0, BlockOutput = 0;  // the block in which it stopped
    uint32_t Crc = 0;
    TRulePoint FirstBreak, Lead, Restart;
    unsigned Held = 0;  // the rules that held kKeptRuleChecks checks in a row
    bool Broken() const { return FirstBreak.Output != kNever; }
    bool Clean() const { return !Broken() && (Whole || Cut); }
  };
  // What of a counted segment is written: unproved before Doubt, decoded
  // before Trusted, unproved up to Seen, at Position; Exact when Position
  // is known.
  struct TTake {
    uint64_t Position = 0, Doubt = 0, Trusted = 0, Seen = 0;
    bool Exact = false;
    // All of it unproved, as the entry's CRC-32 fails; the bytes before
    // Trusted are still the history of what follows.
    bool Unproved = false;
  };

  bool Begin(const TStart& From);
  bool RunSliced(uint64_t OutputLimit, const TMarkedInflater::TSink& Sink, TStop& Stop);
  TSegment Count(const TStart& From, bool StopAtRestart = true);
  // The rules in use: those kept, once that is known; both, until then.
  unsigned InUse() const { return FDecided ? FKept : TMatchRules::kBoth; }
  bool RulesKept() const { return FDecided && FKept != 0; }
  bool NextStart(const TSegment& Segment, bool Rule, TStart& Next);
  TTake Take(const TSegment& Segment, uint64_t Position, bool Exact, bool First) const;
  void Place(TTake& Taken, const TSegment& Segment, TTake& Next, const TSegment& Counted);
  bool AroundDamagedBlock(const TSegment& Whole);
  bool BlockOfBreak(const TRulePoint& Break, TMarkedInflater::TOddBlock& Block);
  void PullBack(const TSegment& Damaged, const TTake& Written, TSegment& Next, TTake& NextTaken);
  bool InStepFrom(uint64_t Bit, uint64_t HeaderBit, uint64_t Target, uint64_t TargetPosition, uint64_t WrittenEnd,
                  uint64_t& Length);
  void Write(const TSegment& Segment, const TTake& Taken);
  void SetKnownHistory(uint64_t Position);
  TTaint Tainted(const TSegment& Segment, const TTake& Taken);
  void Emit(uint64_t Position, const uint8_t* Bytes, const uint8_t* Missing, size_t Length, uint64_t Doubt,
            uint64_t Unproved, const TTaint& Taint);

  const TPartialSource& FSource;
  TPartialOutput& FOutput;
  const TWorkCharge& FCharge;
  const TBlockSearchLimits& FLimits;
  TMarkedInflater FInflater;
  const uint64_t FSize;  // the bytes of data that are read
  const bool FEndExact;  // the data ends where the stream should
  TPartialResult FResult;
  bool FHolds = false;    // the whole stream decoded and met the entry's size and CRC-32
  bool FDecided = false;  // whether the encoder keeps the rules in FKept is known
  unsigned FKept = 0;
  uint64_t FReadBits = 0, FMade = 0;  // by the segments counted: the rate at which the data decodes
  // The last window written at an exact position: bytes, and whether each
  // is known (decoded); the history of a segment placed right after it.
  uint64_t FTailStart = 0;
  std::vector<uint8_t> FTail, FTailKnown;
  std::vector<uint8_t> FZeros;  // written for missing bytes
};

bool TDeflateRecovery::Begin(const TStart& From) {
  if (From.HeaderBit == kNever) {
    FInflater.Begin(FSource.Data, FSize, From.Bit, !From.StreamStart);
  } else if (!FInflater.BeginInBlock(FSource.Data, FSize, From.HeaderBit, From.Bit)) {
    return false;
  }
  FInflater.SetRules(InUse(), kRuleSpan);
  if (From.Suspect) FInflater.Suspect();
  return true;
}

// Runs the inflater in slices, each charged; false when the work ran out.
bool TDeflateRecovery::RunSliced(uint64_t OutputLimit, const TMarkedInflater::TSink& Sink, TStop& Stop) {
  for (;;) {
    const uint64_t FromBit = FInflater.Bit(), FromOutput = FInflater.Produced();
    Stop = FInflater.Run(FInflater.Bit() + kSliceBits, OutputLimit, Sink);
    const uint64_t Read = std::max(FInflater.Bit(), Stop == TStop::stFault ? FInflater.FaultBit() : 0) - FromBit;
    if (!FCharge(Read / 8 + FInflater.Produced() - FromOutput)) {
      FResult.Stopped = true;
      return false;
    }
    // Stopped by the slice, not by the output limit or a restart: go on.
    const bool Slice = Stop == TStop::stLimit && FInflater.Bit() >= FromBit + kSliceBits;
    if (!Slice || FInflater.Produced() >= OutputLimit) return true;
  }
}

// Decodes a segment from From, without writing, to where it stops: a
// fault, the stream's end, the data's end, or its restart.
TDeflateRecovery::TSegment TDeflateRecovery::Count(const TStart& From, bool StopAtRestart) {
  TSegment Segment;
  Segment.From = From;
  Segment.EndBit = From.Bit;
  Segment.Stop = TStop::stFault;
  if (!Begin(From)) return Segment;
  FInflater.StopAtRestart(StopAtRestart);
  FInflater.ForgetAtBreaks(StopAtRestart);
  uint32_t Crc = 0;
  TMarkedInflater::TSink Sink;
  if (From.StreamStart) Sink = [&](const uint8_t* Bytes, const uint8_t*, size_t Length) { Crc = UpdateCrc32(Crc, Bytes, Length); };
  RunSliced(UINT64_MAX, Sink, Segment.Stop);
  FInflater.StopAtRestart(false);
  FInflater.ForgetAtBreaks(false);
  Segment.Crc = Crc;
  Segment.Produced = FInflater.Produced();
  Segment.Whole = Segment.Stop == TStop::stEnded && (!FEndExact || (FInflater.Bit() + 7) / 8 == FSize);
  Segment.Cut = Segment.Stop == TStop::stInputEnd && !FEndExact;
  Segment.EndBit = Segment.Stop == TStop::stFault ? FInflater.FaultBit() : FInflater.Bit();
  Segment.BlockBit = FInflater.BlockBit();
  Segment.BlockOutput = FInflater.BlockOutput();
  const TMatchRules& Rules = FInflater.Rules();
  Segment.FirstBreak = Rules.FirstBreak();
  Segment.Lead = Rules.Lead();
  Segment.Restart = Rules.Restart();
  Segment.Shapes = FInflater.Shapes();
  for (const unsigned Rule : {TMatchRules::kLongest, TMatchRules::kClosest})
    if (Rules.LongestHeld(Rule) >= kKeptRuleChecks) Segment.Held |= Rule;
  FReadBits += Segment.EndBit - std::min(Segment.EndBit, From.Bit);
  FMade += Segment.Produced;
  return Segment;
}

// Where decoding goes on after the damage in Segment. With the rules: at
// its restart, where they held again for a while after the last break,
// inside the block there. Where decoding failed before that: inside the
// block of the last trusted byte, where decoding with its codes falls in
// step with the next block (a suspect start, whose own restart then shows
// where to go on). Else, and without the rules: at the next block that
// decodes cleanly.
bool TDeflateRecovery::NextStart(const TSegment& Segment, bool Rule, TStart& Next) {
  if (Rule && Segment.Restart.Output != kNever) {
    Next = {Segment.Restart.Bit, Segment.Restart.BlockBit, false, false};
    return true;
  }
  if (Segment.Whole || Segment.Stop == TStop::stLimit) return false;  // nothing after it, or no work left
  const uint64_t Failed = Segment.EndBit;
  // The next block may begin before the failure, when garbage decoded on
  // past it; not before the trusted bytes, nor before the segment's start.
  uint64_t From = Failed - std::min(Failed, kSearchBack);
  if (Rule && Segment.Lead.Output != kNever) {
    From = std::max(From, Segment.Lead.Bit + 1);
  } else {
    From = std::max(From, Segment.BlockBit + 1);
  }
  From = std::max(From, Segment.From.Bit + 1);
  const TBlockFound Block = FindBlockStart(FInflater, FSource.Data, FSize, FEndExact, From, Failed, FLimits, FCharge);
  if (Block.Stopped) FResult.Stopped = true;
  if (FResult.Stopped) return false;
  if (Rule && Segment.Lead.Output != kNever) {
    // The block of the last trusted byte had its codes read before the damage.
    const TBlockFound InBlock = FindInBlockStart(FInflater, FSource.Data, FSize, Segment.Lead.BlockBit, Failed + 1,
                                                 Block.Found ? Block.Bit : kNever, FLimits, FCharge);
    if (InBlock.Stopped) FResult.Stopped = true;
    if (FResult.Stopped) return false;
    if (InBlock.Found) {
      Next = {InBlock.Bit, Segment.Lead.BlockBit, true, false};
      return true;
    }
  }
  if (!Block.Found) return false;
  Next = {Block.Bit, kNever, false, false};
  return true;
}

// What of a damaged segment is taken. With the rule, the bytes before the
// lead of its first break (or of where it failed) are true, and those up to
// the break may be; without it, decoding failed only some way after the
// damage, in the block in which it failed or kSuspectSpan before, and only
// the first segment's bytes before that count as decoded.
TDeflateRecovery::TTake TDeflateRecovery::Take(const TSegment& Segment, uint64_t Position, bool Exact, bool First) const {
  TTake Taken;
  Taken.Position = Position;
  Taken.Exact = Exact;
  if (Segment.Clean()) {
    Taken.Seen = Segment.Produced;
    // From the stream's start, clean data is trusted where it holds or is
    // cut short: run whole, it failed the entry's checks somewhere in it.
    // After a gap, where the rules held.
    const bool Trusted = First ? FHolds || Segment.Cut : RulesKept();
    Taken.Trusted = Trusted ? Segment.Produced : 0;
  } else if (RulesKept()) {
    Taken.Seen = Segment.Broken() ? Segment.FirstBreak.Output : Segment.Produced;
    Taken.Trusted = std::min(Taken.Seen, Segment.Lead.Output == kNever ? 0 : Segment.Lead.Output);
  } else {
    Taken.Seen = Segment.Produced;
    if (First && !Segment.Whole)
      Taken.Trusted = std::min(Segment.BlockOutput, Segment.Produced - std::min(Segment.Produced, kSuspectSpan));
  }
  Taken.Doubt = std::min(Segment.Doubt, Taken.Seen);
  // Nothing goes past the entry's stated end.
  if (Known(FSource.Uncompressed)) {
    const uint64_t Room = FSource.Uncompressed - std::min(FSource.Uncompressed, Position);
    Taken.Seen = std::min(Taken.Seen, Room);
    Taken.Trusted = std::min(Taken.Trusted, Room);
  }
  return Taken;
}

// Where the segment Counted, found after Segment's gap, begins: back from
// the entry's end when it runs cleanly to the stream's end and the entry's
// size is known, so far as that leaves Segment's decoded bytes be; else at
// an estimate. Segment's unproved bytes give way to it.
void TDeflateRecovery::Place(TTake& Taken, const TSegment& Segment, TTake& Next, const TSegment& Counted) {
  const uint64_t Stated = FSource.Uncompressed;
  const uint64_t Trusted = Taken.Position + Taken.Trusted;
  if (Known(Stated) && Counted.Clean() && Counted.Whole && Stated >= Trusted + Counted.Produced) {
    Next.Position = Stated - Counted.Produced;
    Next.Exact = true;
    Taken.Seen = std::min(Taken.Seen, Next.Position - Taken.Position);
    FResult.Placement = TPlacement::plFromEnd;
    return;
  }
  const uint64_t End = Taken.Position + Taken.Seen;
  uint64_t Estimate = End;
  if (Counted.From.Bit == Segment.Restart.Bit && Segment.Restart.Output != kNever) {
    Estimate = Taken.Position + Segment.Restart.Output;  // as the garbage decoded, about as long as the data
  } else if (Counted.From.Bit > Segment.EndBit) {
    const double Rate = static_cast<double>(FMade) / static_cast<double>(FReadBits / 8 + 1);
    Estimate = End + static_cast<uint64_t>(Rate * static_cast<double>((Counted.From.Bit - Segment.EndBit) / 8));
  }
  Estimate = std::max(Estimate, End);
  if (Known(Stated) && Estimate + Counted.Produced > Stated) Estimate = std::max(End, Stated - std::min(Stated, Counted.Produced));
  Next.Position = Estimate;
  Next.Exact = false;
  FResult.Placement = TPlacement::plFromStart;
}

TPartialResult TDeflateRecovery::Run() {
  const uint64_t Stated = FSource.Uncompressed;
  const TStart StreamStart{0, kNever, false, true};
  // The first segment is counted whole, to see whether the data holds and
  // which rules the encoder keeps, with both rules in use.
  TSegment Segment = Count(StreamStart, false);
  const TSegment Whole = Segment;
  const bool Holds = Segment.Whole && (!Known(Stated) || Segment.Produced == Stated) && (!FSource.Crc || *FSource.Crc == Segment.Crc);
  FResult.Proved = Holds && FSource.Crc;
  FHolds = Holds;
  FKept = Segment.Held;
  FDecided = FKept != 0;
  // Counted again, as damaged, with the rules kept: to its restart.
  if (!Holds && Segment.Broken()) Segment = Count(StreamStart);
  if (Holds) {
    // Every byte as decoded, whatever rules the encoder broke.
    FDecided = true;
    TTake All;
    All.Exact = true;
    All.Trusted = All.Seen = Segment.Produced;
    Write(Segment, All);
  } else if (Segment.Cut && !Segment.Broken()) {
    FDecided = true;
    FKept = TMatchRules::kBoth;  // the bytes are as decoded
    Write(Segment, Take(Segment, 0, true, true));
  } else if (Segment.Whole && !Segment.Broken()) {
    // Damage that decoding passes over, and no break of a rule to place it
    // by: all of it is unproved.
    FDecided = true;
    FKept = 0;
    if (!AroundDamagedBlock(Segment)) Write(Segment, Take(Segment, 0, true, false));
  } else {
    TTake Taken;
    Taken.Exact = true;
    for (int Parts = 1; Parts <= kMaxParts && !FResult.Stopped; ++Parts) {
      if (Segment.Clean()) {
        Write(Segment, Take(Segment, Taken.Position, Taken.Exact, Parts == 1));
        break;
      }
      // Damaged: find the next segment; and, if it is not known yet whether
      // the encoder keeps the rules, see whether the next one shows it.
      TStart From;
      bool Found = NextStart(Segment, InUse() != 0, From);
      TSegment Next;
      if (Found) Next = Count(From);
      if (!FDecided) {
        FDecided = true;
        FKept = Found && Next.Held == TMatchRules::kBoth ? TMatchRules::kBoth : 0;
        if (FKept == 0 && !FResult.Stopped) {
          Segment = Count(Segment.From, false);
          Found = NextStart(Segment, false, From);
          if (Found) Next = Count(From);
        }
      }
      Taken = Take(Segment, Taken.Position, Taken.Exact, Parts == 1);
      Found = Found && !FResult.Stopped && From.Bit > Segment.From.Bit;
      TTake NextTaken;
      if (Found) Place(Taken, Segment, NextTaken, Next);
      // Decoded whole from the start, with rules that the encoder is not
      // seen to keep: the damage is taken to lie where they broke first.
      const bool WholeFromStart = Parts == 1 && !Found && Segment.Whole && Segment.From.StreamStart;
      if (WholeFromStart && AroundDamagedBlock(Whole)) break;
      Write(Segment, Taken);
      if (!Found) break;
      const bool AtRestart = From.HeaderBit != kNever && !From.Suspect && From.Bit == Segment.Restart.Bit;
      if (AtRestart && RulesKept() && Taken.Exact && NextTaken.Exact) PullBack(Segment, Taken, Next, NextTaken);
      Segment = Next;
      Taken = NextTaken;
    }
  }
  if (Known(Stated)) FResult.Map.Extend(Stated);
  return std::move(FResult);
}

// Data that decodes whole but fails its checks: where one block alone
// breaks the encoder's rule of block sizes, the damage lies in that block;
// else in the block where the match rules broke first. The blocks before it
// are written from the start, those after it back from the entry's end, all
// unproved; the damaged block's output up to where the part after it begins.
bool TDeflateRecovery::AroundDamagedBlock(const TSegment& Whole) {
  const uint64_t Stated = FSource.Uncompressed;
  const TMarkedInflater::TBlockShapes& Shapes = Whole.Shapes;
  if (!Known(Stated)) return false;
  TMarkedInflater::TOddBlock Odd = Shapes.FirstOdd;
  const bool OddAlone = Shapes.Odd == 1 && Shapes.Regular >= kLeastRegularBlocks;
  if (!OddAlone && !(Whole.Broken() && BlockOfBreak(Whole.FirstBreak, Odd))) return false;
  const TSegment After = Count({Odd.EndBit, kNever, false, false});
  if (FResult.Stopped || !After.Clean() || !After.Whole || Odd.Output + After.Produced > Stated) return false;
  const uint64_t AfterPosition = Stated - After.Produced;
  TTake Before;
  Before.Exact = Before.Unproved = true;
  Before.Trusted = Odd.Output;
  Before.Seen = std::min(Odd.EndOutput, AfterPosition);
  Write(Whole, Before);
  TTake Rest;
  Rest.Position = AfterPosition;
  Rest.Exact = Rest.Unproved = true;
  Rest.Trusted = Rest.Seen = After.Produced;
  Write(After, Rest);
  FResult.Placement = TPlacement::plFromEnd;
  return true;
}

// The block in which Break stands, decoded from the stream's start to its
// end; false when it is the final block, or decoding does not lead there.
bool TDeflateRecovery::BlockOfBreak(const TRulePoint& Break, TMarkedInflater::TOddBlock& Block) {
  FInflater.Begin(FSource.Data, FSize, 0, false);
  TStop Stop = FInflater.Run(Break.Bit + 1, UINT64_MAX, {});
  if (Stop == TStop::stLimit) {
    FInflater.StopAtBlockEnd(true);
    Stop = FInflater.Run(UINT64_MAX, UINT64_MAX, {});
    FInflater.StopAtBlockEnd(false);
  }
  if (!FCharge(FInflater.Bit() / 8 + FInflater.Produced())) {
    FResult.Stopped = true;
    return false;
  }
  if (Stop != TStop::stLimit || FInflater.BlockBit() != Break.BlockBit) return false;
  Block = {Break.BlockBit, FInflater.BlockOutput(), FInflater.Bit(), FInflater.Produced()};
  return true;
}

// A restart lies some way after the garbage ends: the true symbols after
// it copy garbage on, and break the rules, for a while. Decoded from an
// earlier bit, with the bytes written before the gap as history at their
// exact place, the data shows no break once that bit lies past the garbage
// and falls in step with the restart. The earliest such bit becomes the
// segment's start: the header of the restart's block, and then a bit
// inside the damaged block before it; else a bit inside the restart's
// block, each found by halving. What it adds before the restart is
// unproved, as a start by chance in the garbage's last symbols may have
// decoded a few wrong bytes.
void TDeflateRecovery::PullBack(const TSegment& Damaged, const TTake& Written, TSegment& Next, TTake& NextTaken) {
  const uint64_t BlockBit = Next.From.HeaderBit, Target = Next.From.Bit;
  const TRulePoint& Break = Damaged.FirstBreak;
  if (Break.Bit >= Target || FTail.empty()) return;
  const uint64_t WrittenEnd = Written.Position + Written.Seen;
  // The earliest bit from Low before High that holds, with the codes of the
  // block at HeaderBit; High if none.
  const auto Earliest = [&](uint64_t Low, uint64_t High, uint64_t HeaderBit, uint64_t& Length) {
    const uint64_t None = High;
    while (Low < High && !FResult.Stopped) {
      const uint64_t Middle = Low + (High - Low) / 2;
      uint64_t Made = 0;
      if (InStepFrom(Middle, HeaderBit, Target, NextTaken.Position, WrittenEnd, Made)) {
        High = Middle;
        Length = Made;
      } else {
        Low = Middle + 1;
      }
    }
    return FResult.Stopped ? None : High;
  };
  TStart Start = Next.From;
  uint64_t Length = 0;
  if (InStepFrom(BlockBit, kNever, Target, NextTaken.Position, WrittenEnd, Length)) {
    Start = {BlockBit, kNever, false, false};
    if (Break.BlockBit < BlockBit && Break.Bit < BlockBit) {
      uint64_t Made = 0;
      const uint64_t Bit = Earliest(Break.Bit, BlockBit, Break.BlockBit, Made);
      if (Bit < BlockBit) Start = {Bit, Break.BlockBit, false, false}, Length = Made;
    }
  } else {
    const uint64_t Bit = Earliest(std::max(Break.Bit, BlockBit + 1), Target, BlockBit, Length);
    if (Bit < Target) Start = {Bit, BlockBit, false, false};
  }
  if (Start.Bit == Target || Length == 0 || FResult.Stopped) return;
  // Counted again from there, it must be the same segment with more before it.
  TSegment Pulled = Count(Start);
  if (Pulled.Stop != Next.Stop || Pulled.EndBit != Next.EndBit || Pulled.Produced != Next.Produced + Length ||
      Pulled.Broken() != Next.Broken())
    return;
  Pulled.Resumed = Next.From;
  Pulled.Doubt = Length;
  Next = Pulled;
  NextTaken.Position -= Length;
}

// Whether decoding from Bit, with the codes of the block at HeaderBit (or
// from a header at Bit: kNever), falls in step at Target, where
// TargetPosition is known, and, with the history written before its place,
// breaks no rule on the way (after its first kSettle bytes) nor for a
// window's length after; Length: the bytes it made before Target.
bool TDeflateRecovery::InStepFrom(uint64_t Bit, uint64_t HeaderBit, uint64_t Target, uint64_t TargetPosition,
                                  uint64_t WrittenEnd, uint64_t& Length) {
  for (const bool WithHistory : {false, true}) {
    if (HeaderBit == kNever) {
      FInflater.Begin(FSource.Data, FSize, Bit, true);
    } else if (!FInflater.BeginInBlock(FSource.Data, FSize, HeaderBit, Bit)) {
      return false;
    }
    if (WithHistory) {
      SetKnownHistory(TargetPosition - Length);
      // A start between symbols decodes a few wrong ones before it falls in
      // step: the rules are checked from some bytes on.
      FInflater.Run(UINT64_MAX, std::min(Length, kSettle), {});
      FInflater.SetRules(FKept, kRuleSpan);
    }
    // With the history, on past Target for a window's length: what follows
    // may copy from the bytes it adds.
    const TStop Stop = WithHistory ? FInflater.Run(UINT64_MAX, Length + kTail, {}) : FInflater.Run(Target, TargetPosition, {});
    const uint64_t Read = std::max(FInflater.Bit(), Stop == TStop::stFault ? FInflater.FaultBit() : 0) - Bit;
    if (!FCharge(Read / 8 + FInflater.Produced() + kTail)) {
      FResult.Stopped = true;
      return false;
    }
    if (!WithHistory && (Stop != TStop::stLimit || FInflater.Bit() != Target)) return false;
    if (!WithHistory) {
      Length = FInflater.Produced();
      // Its place must lie after the bytes written before the gap.
      if (Length > TargetPosition || TargetPosition - Length < WrittenEnd) return false;
    } else if (FInflater.Rules().FirstBreak().Output != kNever) {
      return false;
    }
  }
  return true;
}

// Writes a segment as taken: missing bytes as zeros, the others decoded
// before Trusted and unproved after. A segment placed exactly right after
// bytes written exactly takes them as its history. With that history the
// rule is checked where it could not be when counting; a break it shows
// before Trusted makes the whole segment unproved.
void TDeflateRecovery::Write(const TSegment& Segment, const TTake& Taken) {
  if (Taken.Seen == 0) return;
  const bool KnownHistory = Taken.Exact && !Segment.From.StreamStart && !FTail.empty();
  const TTaint Taint = Taken.Doubt > 0 ? Tainted(Segment, Taken) : TTaint();
  if (!Begin(Segment.From)) return;
  if (KnownHistory) SetKnownHistory(Taken.Position);
  const uint64_t TailFrom = Taken.Seen - std::min(Taken.Seen, kTail);
  std::vector<uint8_t> Tail, TailKnown;
  uint64_t Offset = 0;
  const TMarkedInflater::TSink Sink = [&](const uint8_t* Bytes, const uint8_t* Missing, size_t Length) {
    const size_t Used = static_cast<size_t>(std::min<uint64_t>(Length, Taken.Seen - std::min(Taken.Seen, Offset)));
    if (Used > 0)
      Emit(Taken.Position + Offset, Bytes, Missing, Used,
           Taken.Unproved ? UINT64_MAX : Taken.Doubt - std::min(Taken.Doubt, Offset),
           Taken.Trusted - std::min(Taken.Trusted, Offset), Taint);
    for (uint64_t I = std::max(Offset, TailFrom); I < Offset + Used; ++I) {
      Tail.push_back(Bytes[I - Offset]);
      TailKnown.push_back(I >= Taken.Doubt && I < Taken.Trusted && !(Missing && Missing[I - Offset]) &&
                          !Taint.Contains(Taken.Position + I));
    }
    Offset += Length;
  };
  TStop Stop;
  RunSliced(Taken.Seen, Sink, Stop);
  const TRulePoint Break = FInflater.Rules().FirstBreak();
  if (KnownHistory && Break.Output < Segment.FirstBreak.Output && Break.Output < Taken.Trusted) {
    const TRulePoint Lead = FInflater.Rules().Lead();
    FResult.Map.Downgrade(Taken.Position + (Lead.Output == kNever ? 0 : Lead.Output), TByteStatus::bsUnproved);
  }
  // Bytes at an estimated position are no history for what follows.
  if (!Taken.Exact) {
    FTail.clear();
    FTailKnown.clear();
  } else if (!Tail.empty()) {
    FTailStart = Taken.Position + TailFrom;
    FTail.swap(Tail);
    FTailKnown.swap(TailKnown);
  }
}

// The bytes of a pulled-back segment after its restart that copy from the
// doubtful bytes before it: decoded from the restart with those bytes
// unknown, they come out missing.
TTaint TDeflateRecovery::Tainted(const TSegment& Segment, const TTake& Taken) {
  TTaint Taint;
  if (!Begin(Segment.Resumed)) return Taint;
  const uint64_t Position = Taken.Position + Taken.Doubt;
  SetKnownHistory(Position);
  uint64_t Offset = 0;
  const TMarkedInflater::TSink Sink = [&](const uint8_t*, const uint8_t* Missing, size_t Length) {
    for (size_t I = 0; Missing && I < Length;) {
      size_t Run = 1;
      while (I + Run < Length && Missing[I + Run] == Missing[I]) ++Run;
      if (Missing[I]) Taint.Add(Position + Offset + I, Position + Offset + I + Run);
      I += Run;
    }
    Offset += Length;
  };
  TStop Stop;
  if (!RunSliced(Taken.Seen - Taken.Doubt, Sink, Stop)) Taint.Add(Position + Offset, UINT64_MAX);
  return Taint;
}

// The window before Position as the last exact segment left it: its
// decoded bytes are known; its unproved end and the gap are not.
void TDeflateRecovery::SetKnownHistory(uint64_t Position) {
  const uint64_t Length = std::min(Position, kTail);
  std::vector<uint8_t> Bytes(Length, 0), Missing(Length, 1);
  for (uint64_t I = 0; I < Length; ++I) {
    const uint64_t At = Position - Length + I;
    if (At >= FTailStart && At < FTailStart + FTail.size() && FTailKnown[At - FTailStart])
      Bytes[I] = FTail[At - FTailStart], Missing[I] = 0;
  }
  FInflater.SetHistory(Bytes.data(), Missing.data(), Length);
}

// Length bytes at Position into the output and the map; those that are
// not missing are decoded from Doubt up to Unproved, unproved elsewhere.
void TDeflateRecovery::Emit(uint64_t Position, const uint8_t* Bytes, const uint8_t* Missing, size_t Length,
                            uint64_t Doubt, uint64_t Unproved, const TTaint& Taint) {
  const size_t DecodedFrom = static_cast<size_t>(std::min<uint64_t>(Doubt, Length));
  const size_t DecodedTo = static_cast<size_t>(std::clamp<uint64_t>(Unproved, DecodedFrom, Length));
  const auto Status = [&](size_t I) {
    if (Missing && Missing[I]) return TByteStatus::bsMissing;
    const bool Decoded = I >= DecodedFrom && I < DecodedTo && !Taint.Contains(Position + I);
    return Decoded ? TByteStatus::bsDecoded : TByteStatus::bsUnproved;
  };
  for (size_t I = 0; I < Length;) {
    const TByteStatus Here = Status(I);
    size_t Run = 1;
    if (Missing || !Taint.Empty()) {
      while (I + Run < Length && Status(I + Run) == Here) ++Run;
    } else {
      Run = (I < DecodedFrom ? DecodedFrom : I < DecodedTo ? DecodedTo : Length) - I;
    }
    // Bytes taken from the unknown history are written as zeros: what
    // stands there is no data.
    if (Here == TByteStatus::bsMissing) {
      FZeros.resize(std::max(FZeros.size(), Run));
      FOutput.Write(Position + I, FZeros.data(), Run);
    } else {
      FOutput.Write(Position + I, Bytes + I, Run);
    }
    FResult.Map.Add(Position + I, Run, Here);
    I += Run;
  }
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
