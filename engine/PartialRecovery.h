#pragma once
// Partial recovery of one damaged entry: what can be read of its data is
// written at its place in the entry's content, and a map tells which bytes
// are decoded, unproved or missing.
//
// Stored data: every byte present, up to a cut; unproved when the CRC-32 of
// the whole entry fails.
//
// Deflate and Deflate64: decoded from the start up to where decoding fails.
// Damage is seen only some way after it begins, so the bytes of the block in
// which decoding failed, and at least kSuspectSpan bytes before the failure,
// are unproved. Then the next block that decodes cleanly is searched for
// (engine/BlockSearch.h) and decoded with an unknown history, each byte taken
// from that history missing; and so on after later damage.
//
// Garbage inside a block mostly decodes without a fault, and decoding then
// falls back in step and runs to the stream's end, shifted. Where the
// encoder keeps the longest-match rule (TMarkedInflater::FirstLongerMatch:
// zlib, Info-ZIP, and the programs built on them), the first break of the
// rule shows where the garbage began: the bytes before it (less a lead of
// 4 KiB, unproved) are decoded, and decoding goes on from the next block.
// Elsewhere the damage cannot be placed, and all the output is unproved.
//
// The part after the last gap is placed back from the entry's end when the
// entry's size is known (plFromEnd), and then takes what it refers to from
// the first part where that lies before the gap; otherwise, like any part
// between two gaps, it follows its gap, taken to be as long as the skipped
// data decodes at the rate seen before it (plFromStart).

#include <cstdint>
#include <optional>

#include "engine/BlockSearch.h"
#include "engine/PartialMap.h"
#include "engine/StreamDecoder.h"

enum class TPlacement {
  plFromStart,  // every part lies where decoding from the start, with its gaps estimated, puts it
  plFromEnd,    // the part after the last gap lies back from the entry's stated end
};

// One entry's data as the image holds it, and what its records state.
struct TPartialSource {
  const uint8_t* Data = nullptr;
  uint64_t Available = 0;                  // bytes of data in the image, fewer than Compressed when cut
  uint64_t Compressed = kUnknownLength;    // the stated compressed size
  uint64_t Uncompressed = kUnknownLength;  // the stated size of the content
  std::optional<uint32_t> Crc;             // the stated CRC-32 of the content
  uint16_t Method = 0;                     // stored, deflated or Deflate64
};

// Where the recovered bytes go: a file, in practice, written at positions
// in any order; positions never written read as zeros.
class TPartialOutput {
 public:
  virtual ~TPartialOutput() = default;
  // Throws on a failure to write.
  virtual void Write(uint64_t Position, const uint8_t* Data, size_t Length) = 0;
};

struct TPartialResult {
  TPartialMap Map;  // covers the whole content: its stated size, or as far as recovery went
  TPlacement Placement = TPlacement::plFromStart;
  bool Proved = false;   // the content decoded whole and its CRC-32 and size hold
  bool Stopped = false;  // the work ran out; all after what was recovered by then is missing
};

inline constexpr uint64_t kSuspectSpan = uint64_t{64} << 10;

// Whether RecoverPartial reads data of this method.
bool PartialMethodKnown(uint16_t Method);

// Recovers what can be read of Source's content into Output. Reads no byte
// outside Source's Available bytes. Charge is told of the work as it is
// done; once it returns false, recovery stops.
TPartialResult RecoverPartial(const TPartialSource& Source, TPartialOutput& Output, const TWorkCharge& Charge,
                              const TBlockSearchLimits& Limits = {});
