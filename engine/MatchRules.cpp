#include "engine/MatchRules.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kHashBits = 15;
constexpr int64_t kWindow = int64_t{1} << 16;  // Deflate64's; deflate's is half
// Positions reach back at most this far before the start (a history).
constexpr int64_t kOldestPosition = -(int64_t{1} << 20);
// Each start moves the epoch on by this much: more than any entry's position.
constexpr int64_t kEpochStep = int64_t{1} << 44;
constexpr int64_t kLastEpoch = INT64_MAX - 2 * kEpochStep;

uint32_t Hash(const uint8_t* Bytes) {
  return ((uint32_t{Bytes[0]} << 10) ^ (uint32_t{Bytes[1]} << 5) ^ Bytes[2]) & ((1u << kHashBits) - 1);
}

}  // namespace

TMatchRules::TMatchRules()
    : FRecent(std::make_unique<TPoint[]>(kMaxSpan)),
      FHead(std::make_unique<int64_t[]>(size_t{1} << kHashBits)),
      FPrev(std::make_unique<int64_t[]>(kWindow)) {}

TMatchRules::~TMatchRules() = default;

void TMatchRules::Start(unsigned Rules, uint32_t Span) {
  FRules = Rules & kBoth;
  FSpan = std::clamp<uint32_t>(Span, 1, kMaxSpan);
  FOf[0] = FOf[1] = {};
  FHeld = FRecentCount = 0;
  FAwait = false;
  FFirstBreak = FFirstLead = FRestart = {};
  if (!(FRules & kClosest)) return;
  // Entries of earlier starts lie below the new epoch; once in a long while
  // the epochs run out, and the chains are cleared.
  if (FEpoch >= kLastEpoch || FEpoch == 0) {
    std::fill_n(FHead.get(), size_t{1} << kHashBits, 0);
    std::fill_n(FPrev.get(), kWindow, 0);
    FEpoch = 0;
  }
  FEpoch += kEpochStep;
  FInserted = kOldestPosition;
}

void TMatchRules::Suspect(const TPoint& Here) {
  FFirstBreak = Here;
  FAwait = true;
}

uint64_t TMatchRules::LongestHeld(unsigned Rule) const {
  const TCounts& Of = FOf[Index(Rule)];
  return std::max(Of.LongestHeld, Of.Held);
}

TMatchRules::TPoint TMatchRules::Lead() const {
  if (FFirstBreak.Output != kNever) return FFirstLead;
  if (FRecentCount < FSpan) return {};
  return FRecent[(FRecentCount - FSpan) % FSpan];
}

TMatchRules::TEvent TMatchRules::Longest(bool Broken, const TPoint& Here) { return Verdict(kLongest, Broken, Here); }

TMatchRules::TEvent TMatchRules::Closest(const uint8_t* Out, size_t Pos, int64_t Oldest, uint32_t Length, uint32_t Distance,
                          const TPoint& Here) {
  if (!(FRules & kClosest)) return TEvent::evNone;
  const int64_t Produced = static_cast<int64_t>(Here.Output);
  Insert(Out, Pos, Produced, Oldest);
  // Walk back from the nearest position with the match's hash; one nearer
  // than the match's source that begins the same bytes breaks the rule.
  const uint8_t* Match = Out + Pos;
  const int64_t Source = Produced - Distance;
  int64_t Entry = FHead[Hash(Match)];
  for (int Step = 0;; ++Step) {
    const int64_t Candidate = Entry - FEpoch;
    if (Entry < FEpoch + kOldestPosition || Candidate <= Source) return Verdict(kClosest, false, Here);
    if (Step == kClosestSteps) return TEvent::evNone;  // too many to walk: no verdict
    if (std::memcmp(Out + Pos - (Produced - Candidate), Match, Length) == 0) return Verdict(kClosest, true, Here);
    Entry = FPrev[Candidate & (kWindow - 1)];
  }
}

// Puts the positions up to the one before Produced into the chains: each
// begins three bytes, which the match being checked has made available.
void TMatchRules::Insert(const uint8_t* Out, size_t Pos, int64_t Produced, int64_t Oldest) {
  for (int64_t P = std::max({FInserted, Oldest, Produced - kWindow}); P < Produced; ++P) {
    const uint32_t H = Hash(Out + Pos - (Produced - P));
    FPrev[P & (kWindow - 1)] = FHead[H];
    FHead[H] = P + FEpoch;
  }
  FInserted = std::max(FInserted, Produced);
}

TMatchRules::TEvent TMatchRules::Verdict(unsigned Rule, bool Broken, const TPoint& Here) {
  TCounts& Of = FOf[Index(Rule)];
  ++Of.Checks;
  if (Broken) {
    ++Of.Breaks;
    Of.LongestHeld = std::max(Of.LongestHeld, Of.Held);
    Of.Held = 0;
  } else {
    ++Of.Held;
  }
  if (!(FRules & Rule)) return TEvent::evNone;
  if (Broken) {
    if (FFirstBreak.Output == kNever) {
      FFirstLead = Lead();
      FFirstBreak = Here;
    }
    FHeld = 0;
    FAwait = FRestart.Output == kNever;
    return FAwait ? TEvent::evBreak : TEvent::evNone;
  }
  ++FHeld;
  if (FFirstBreak.Output == kNever) FRecent[FRecentCount++ % FSpan] = Here;
  if (!FAwait || FHeld < FSpan) return TEvent::evNone;
  FAwait = false;
  FRestart = Here;
  return TEvent::evRestart;
}
