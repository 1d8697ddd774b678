#pragma once
// The map of what partial recovery made of one entry's content: ranges of
// positions, each decoded, unproved or missing, in order, without gaps or
// overlaps. Ranges are added in order of position and merged with their
// neighbour when of the same status. The number of ranges is capped: past
// the cap, the shortest ranges are merged into the ranges before them, which
// take the worse status of the two (missing before unproved before decoded),
// so the map never claims a byte better than it is.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TByteStatus : uint8_t {
  bsDecoded,   // decoded from data that decoded cleanly
  bsUnproved,  // written, but it lies where the damage may have reached, or its CRC fails
  bsMissing,   // not recovered: written as zeros, or not written at all
};

struct TByteRange {
  uint64_t Position = 0;
  uint64_t Length = 0;
  TByteStatus Status = TByteStatus::bsMissing;
  bool operator==(const TByteRange&) const = default;
};

class TPartialMap {
 public:
  static constexpr size_t kDefaultMaxRanges = 16384;

  explicit TPartialMap(size_t MaxRanges = kDefaultMaxRanges) : FMaxRanges(MaxRanges < 2 ? 2 : MaxRanges) {}

  // Marks Length bytes from Position, which must not lie before Size();
  // the bytes between Size() and Position become missing.
  void Add(uint64_t Position, uint64_t Length, TByteStatus Status);
  // Sets the status of every byte from Position on, which is at most Size(),
  // where it is better than Status.
  void Downgrade(uint64_t Position, TByteStatus Status);
  // Extends the map with missing bytes up to Size, if it is shorter.
  void Extend(uint64_t Size) { Add(Size, 0, TByteStatus::bsMissing); }

  const std::vector<TByteRange>& Ranges() const { return FRanges; }
  uint64_t Size() const { return FRanges.empty() ? 0 : FRanges.back().Position + FRanges.back().Length; }
  uint64_t Count(TByteStatus Status) const;

 private:
  void Append(uint64_t Position, uint64_t Length, TByteStatus Status);
  void Coarsen();

  size_t FMaxRanges;
  std::vector<TByteRange> FRanges;
};
