/*
 * Keeps the status of an entry's bytes as a list of adjoining ranges. Add and Downgrade both build
 * the list through Append, which merges equal neighbours and calls Coarsen once the list passes
 * its cap. Coarsening moves borders and worsens statuses but keeps the total length.
 */
#include "engine/PartialMap.h"

#include <algorithm>

namespace {

// Relies on TByteStatus listing its values from best to worst.
TByteStatus Worse(TByteStatus A, TByteStatus B) { return std::max(A, B); }

}  // namespace

void TPartialMap::Add(uint64_t Position, uint64_t Length, TByteStatus Status) {
  const uint64_t End = Size();
  // With Size() at 10, adding 5 bytes at 15 first appends 10 to 14 as missing.
  if (Position > End) Append(End, Position - End, TByteStatus::bsMissing);
  if (Length > 0) Append(std::max(Position, End), Length, Status);
}

void TPartialMap::Append(uint64_t Position, uint64_t Length, TByteStatus Status) {
  if (Length == 0) return;
  if (!FRanges.empty() && FRanges.back().Status == Status) {
    FRanges.back().Length += Length;
    return;
  }
  FRanges.push_back({Position, Length, Status});
  if (FRanges.size() > FMaxRanges) Coarsen();
}

void TPartialMap::Downgrade(uint64_t Position, TByteStatus Status) {
  // The list is rebuilt from its old ranges, so that those made equal by the downgrade merge
  // again.
  std::vector<TByteRange> Old;
  Old.swap(FRanges);
  for (const TByteRange& R : Old) {
    if (R.Position + R.Length <= Position) {
      Append(R.Position, R.Length, R.Status);
    } else if (R.Position >= Position) {
      Append(R.Position, R.Length, Worse(R.Status, Status));
    } else {
      // The range straddles Position and is split: 0 to 9 decoded, downgraded to unproved from 4,
      // gives 4 decoded bytes and 6 unproved.
      Append(R.Position, Position - R.Position, R.Status);
      Append(Position, R.Position + R.Length - Position, Worse(R.Status, Status));
    }
  }
}

// Halves the ranges at least: each range shorter than a threshold, which
// doubles until enough have gone, joins the range before it, and the two
// take the worse status.
void TPartialMap::Coarsen() {
  // Going down to half the cap leaves room for many appends before the next pass. Lengths of 5
  // decoded, 1 missing and 5 decoded become 6 missing and 5 decoded at threshold 2.
  for (uint64_t Shortest = 2; FRanges.size() > FMaxRanges / 2; Shortest *= 2) {
    std::vector<TByteRange> Merged;
    for (const TByteRange& R : FRanges) {
      if (!Merged.empty() && (Merged.back().Status == R.Status || R.Length < Shortest)) {
        Merged.back().Status = Worse(Merged.back().Status, R.Status);
        Merged.back().Length += R.Length;
        continue;
      }
      Merged.push_back(R);
    }
    FRanges.swap(Merged);
  }
}

uint64_t TPartialMap::Count(TByteStatus Status) const {
  uint64_t Total = 0;
  for (const TByteRange& R : FRanges)
    if (R.Status == Status) Total += R.Length;
  return Total;
}
