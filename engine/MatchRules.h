#pragma once
// Two rules that deflate encoders keep when they choose their matches,
// checked on decoded output to tell garbage, decoded through a block's codes
// after damage, from true data:
//
//  - longest: a match is as long as it can be at its distance, so a match
//    shorter than the longest is followed by a byte other than the one after
//    its source (zlib, Info-ZIP and Python's zipfile at every level, 7-Zip
//    in its fast mode; not 7-Zip's optimal parsing);
//  - closest: no position closer than the match's distance begins the same
//    bytes for the match's length, as encoders walk back from the nearest
//    candidate and keep the first of the longest (zlib, Info-ZIP and Python
//    from level 4, 7-Zip at every level; not levels 1 to 3, which leave the
//    inside of long matches out of their hash chains).
//
// True data of an encoder that keeps a rule never breaks it; garbage breaks
// the longest rule at about the rate at which two bytes of the content are
// equal, and the closest rule far more often, since most short strings of
// real content recur nearby. Each verdict is a check: one where every byte
// it looks at is known.
//
// With a span of K checks of the rules in use, the lead is the K-th check
// before the first break (the bytes decoded before it are taken for true),
// and the restart is the first symbol after K checks in a row that held
// since the last break (decoding may go on from there as from true data).
//
// Memory is fixed: the hash chains of a 64 KiB window and the last K
// checks. Positions count output as the decoder's Produced() does; the
// bytes of a history given before the start have negative positions.

#include <cstdint>
#include <memory>

class TMatchRules {
 public:
  static constexpr unsigned kLongest = 1, kClosest = 2, kBoth = kLongest | kClosest;
  static constexpr uint64_t kNever = UINT64_MAX;
  static constexpr uint32_t kMaxSpan = 1u << 14;
  // How many positions of a hash chain one closest check may visit before
  // it gives no verdict.
  static constexpr int kClosestSteps = 32;

  // What a check came to, for the decoder: nothing to act on, a break of a
  // rule in use before the restart, or the restart, just completed.
  enum class TEvent { evNone, evBreak, evRestart };

  struct TPoint {
    uint64_t Output = kNever;    // the position of the symbol's first byte
    uint64_t Bit = kNever;       // the symbol's start
    uint64_t BlockBit = kNever;  // the header of its block
  };

  TMatchRules();
  ~TMatchRules();
  TMatchRules(const TMatchRules&) = delete;
  TMatchRules& operator=(const TMatchRules&) = delete;

  // Starts afresh: Rules (of kLongest and kClosest) count toward the lead
  // and the restart, with a span of Span checks (1 to kMaxSpan). The
  // longest rule is always checked, for Checks and Breaks; the closest one
  // only when in use.
  void Start(unsigned Rules, uint32_t Span);
  unsigned InUse() const { return FRules; }
  // The start at Here may lie in garbage: it counts as a break.
  void Suspect(const TPoint& Here);

  // The longest rule's check at Here: whether the byte after a match equals
  // the byte after its source.
  TEvent Longest(bool Broken, const TPoint& Here);
  // The closest rule's check of a match of Length at Distance whose copy
  // begins at Out[Pos], at position Here.Output; every byte from Distance
  // before it to its end is known, and Out holds the bytes back to position
  // Oldest.
  TEvent Closest(const uint8_t* Out, size_t Pos, int64_t Oldest, uint32_t Length, uint32_t Distance, const TPoint& Here);

  uint64_t Checks(unsigned Rule) const { return FOf[Index(Rule)].Checks; }
  uint64_t Breaks(unsigned Rule) const { return FOf[Index(Rule)].Breaks; }
  // The most checks of Rule in a row that held.
  uint64_t LongestHeld(unsigned Rule) const;

  const TPoint& FirstBreak() const { return FFirstBreak; }
  // The lead of the first break; before any break, the K-th check before
  // the last one. Output kNever when fewer than K checks came before.
  TPoint Lead() const;
  const TPoint& Restart() const { return FRestart; }

 private:
  struct TCounts {
    uint64_t Checks = 0, Breaks = 0, Held = 0, LongestHeld = 0;
  };
  static int Index(unsigned Rule) { return Rule == kClosest ? 1 : 0; }
  TEvent Verdict(unsigned Rule, bool Broken, const TPoint& Here);
  void Insert(const uint8_t* Out, size_t Pos, int64_t Produced, int64_t Oldest);

  unsigned FRules = 0;
  uint32_t FSpan = 1;
  TCounts FOf[2];
  uint64_t FHeld = 0;    // checks in use in a row that held, since the last break
  bool FAwait = false;   // a break (or a suspect start) wants a restart after it
  TPoint FFirstBreak, FFirstLead, FRestart;
  // The last checks before the first break, FSpan of them at most, in a ring.
  std::unique_ptr<TPoint[]> FRecent;
  uint64_t FRecentCount = 0;

  // Hash chains of 3-byte strings over the last 64 KiB, as encoders keep
  // them: the latest position of each hash, and for each position the one
  // before with its hash. Entries hold position + FEpoch, so that a new
  // start leaves the old ones behind without clearing them.
  std::unique_ptr<int64_t[]> FHead, FPrev;
  int64_t FEpoch = 0;
  int64_t FInserted = 0;  // positions before this are in the chains
};
