#include "engine/BlockSearch.h"

#include <algorithm>

namespace {

// Whether the candidate decoded far enough, cleanly, to be taken.
bool Convincing(const TMarkedInflater& Inflater, TMarkedInflater::TStop Stop, uint64_t Size, bool EndExact,
                uint64_t Past) {
  using TStop = TMarkedInflater::TStop;
  if (Inflater.Bit() <= Past) return false;
  if (Inflater.BlocksEnded() >= 2) return true;  // later damage may stop it: that is another gap
  switch (Stop) {
    case TStop::stEnded: return !EndExact || (Inflater.Bit() + 7) / 8 == Size;
    case TStop::stLimit: return true;
    case TStop::stInputEnd: return Inflater.BlocksEnded() >= 1;  // a cut stream
    case TStop::stFault: return false;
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
    if (Convincing(Inflater, Stop, Size, EndExact, Past)) {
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
