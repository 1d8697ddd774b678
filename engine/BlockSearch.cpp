#include "engine/BlockSearch.h"

#include <algorithm>

namespace {

constexpr uint64_t kLeastBits = 2048 * 8;
constexpr uint64_t kLongClean = uint64_t{256} << 13;  // 256 KiB
// Reading a block's header and building its codes, in units of work.
constexpr uint64_t kHeaderCost = 1024;

// Whether the candidate from Start decoded far enough, cleanly, to be
// taken: to the stream's end in the data's last byte, or its judge's share
// of input, or to a cut after a block's end; or a long way before a fault,
// which is then later damage. Garbage can decode cleanly for some KiB, and
// end blocks by chance, so a block's end alone is not enough.
bool Convincing(const TMarkedInflater& Inflater, TMarkedInflater::TStop Stop, uint64_t Size, bool EndExact,
                uint64_t Start, uint64_t Past) {
  using TStop = TMarkedInflater::TStop;
  const uint64_t Read = Inflater.Bit() - Start;
  if (Inflater.Bit() <= Past) return false;
  switch (Stop) {
    case TStop::stEnded: return EndExact ? (Inflater.Bit() + 7) / 8 == Size : Read >= kLeastBits;
    case TStop::stLimit: return true;
    case TStop::stInputEnd: return !EndExact && Read >= kLeastBits && Inflater.BlocksEnded() >= 1;  // a cut
    case TStop::stFault: return Read >= kLongClean;
  }
  return false;
}

}  // namespace

TBlockFound FindBlockStart(TMarkedInflater& Inflater, const uint8_t* Data, uint64_t Size, bool EndExact,
                           uint64_t From, uint64_t Past, const TBlockSearchLimits& Limits,
                           const TWorkCharge& Charge) {
  TBlockFound Found;
  const uint64_t EndBit = Size * 8;
  uint64_t Spent = 0;
  for (uint64_t Bit = From; Bit < EndBit; ++Bit) {
    Inflater.Begin(Data, Size, Bit, true);
    const uint64_t BitLimit = std::max(Bit, Past) + Limits.JudgeBits;
    const TMarkedInflater::TStop Stop = Inflater.Run(BitLimit, Limits.JudgeOutput, {});
    // The bits read up to where it stopped, the bytes made, and a bit for the try.
    const uint64_t Cost = 1 + (std::max(Inflater.Bit(), Inflater.FaultBit()) - Bit) + Inflater.Produced();
    Spent += Cost;
    const bool Go = Charge(Cost);
    if (Convincing(Inflater, Stop, Size, EndExact, Bit, Past)) {
      Found.Found = true;
      Found.Bit = Bit;
      return Found;
    }
    if (!Go || Spent > Limits.GapAllowance + (Bit - From + 1) * Limits.PerBitTried) {
      Found.Stopped = true;
      return Found;
    }
  }
  return Found;
}

TBlockFound FindInBlockStart(TMarkedInflater& Inflater, const uint8_t* Data, uint64_t Size, uint64_t HeaderBit,
                             uint64_t From, uint64_t Next, const TBlockSearchLimits& Limits, const TWorkCharge& Charge) {
  using TStop = TMarkedInflater::TStop;
  TBlockFound Found;
  const uint64_t EndBit = Next == TMarkedInflater::kNever ? Size * 8 : Next;
  uint64_t Spent = 0;
  for (uint64_t Bit = From, Tries = 0; Bit < EndBit && Tries < Limits.InBlockTries; ++Bit, ++Tries) {
    if (!Inflater.BeginInBlock(Data, Size, HeaderBit, Bit)) return Found;
    Inflater.StopAtBlockEnd(true);
    const TStop Stop = Inflater.Run(EndBit + 1, Limits.JudgeOutput, {});
    Inflater.StopAtBlockEnd(false);
    // The header read again, the bits read from Bit, the bytes made.
    const uint64_t Cost = kHeaderCost + (std::max(Inflater.Bit(), Inflater.FaultBit()) - Bit) + Inflater.Produced();
    Spent += Cost;
    const bool Go = Charge(Cost);
    const uint64_t End = Inflater.FirstEndBit();
    const bool InStep = Next == TMarkedInflater::kNever ? Stop == TStop::stEnded && (End + 7) / 8 == Size : End == Next;
    if (InStep) {
      Found.Found = true;
      Found.Bit = Bit;
      return Found;
    }
    if (!Go) {
      Found.Stopped = true;
      return Found;
    }
    // Past its allowance the block holds no start worth the work; the
    // search of the next block goes on.
    if (Spent > Limits.InBlockAllowance) return Found;
  }
  return Found;
}
