#pragma once
// Partial recovery of one damaged entry: what can be read of its data is
// written at its place in the entry's content, and a map tells which bytes
// are decoded, unproved or missing.
//
// Stored data: every byte present, up to a cut; unproved when the CRC-32 of
// the whole entry fails.
//
// Deflate and Deflate64: decoded from the start up to where the damage
// shows; then on from where the data decodes again, segment after segment,
// each byte taken from an unknown history missing. Damage shows as:
//
//  - a fault: the bytes before the block in which it came, less kSuspectSpan,
//    are decoded, the rest up to the fault unproved; decoding goes on at the
//    next block that decodes cleanly (engine/BlockSearch.h), or inside the
//    damaged block with its codes where it falls in step again;
//  - a break of the rules by which encoders choose matches (engine/
//    MatchRules.h), where the encoder is seen to keep them: garbage decoded
//    through a block's codes breaks them within some symbols. The bytes up
//    to the rules' lead before the first break are decoded; decoding goes on
//    at the restart, where they held again for a while, and is pulled back
//    from there to the earliest bit after the garbage that falls in step
//    and breaks nothing (the bytes it adds unproved, and so is whatever
//    copies from them);
//  - no break at all, the data decoding whole but failing its size or CRC-32:
//    all of it is unproved, and where one block alone breaks the rule of
//    block sizes (TMarkedInflater::Shapes), or else the rules broke first in
//    one block, the blocks after that one are placed back from the entry's
//    end.
//
// The part after the last gap is placed back from the entry's end when the
// entry's size is known and it runs cleanly to the stream's end (plFromEnd),
// and then takes what it refers to from the bytes before the gap; otherwise,
// like any part between two gaps, it follows its gap, taken to be as long as
// the skipped data decodes at the rate seen before it (plFromStart).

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
