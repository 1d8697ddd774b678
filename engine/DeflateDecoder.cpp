#include "engine/DeflateDecoder.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "engine/IsalLimits.h"

using namespace IsalLimits;

TDeflateDecoder::TDeflateDecoder()
    : FState(std::make_unique_for_overwrite<inflate_state>()),
      FOutput(std::make_unique_for_overwrite<uint8_t[]>(kOutputSize)) {}

TDeflateDecoder::~TDeflateDecoder() = default;

void TDeflateDecoder::Begin(const TDecodeSetup&) {
  isal_inflate_init(FState.get());
  FState->crc_flag = ISAL_DEFLATE;  // raw deflate; the CRC is the caller's
}

TMethodDecoder::TStep TDeflateDecoder::Step(const uint8_t* In, size_t InLength, bool) {
  inflate_state& State = *FState;
  const uint32_t Piece = static_cast<uint32_t>(std::min<uint64_t>(InLength, kInputPiece));
  State.next_in = const_cast<uint8_t*>(In);  // ISA-L only reads it
  State.avail_in = Piece;
  State.next_out = FOutput.get();
  State.avail_out = kOutputSize;
  const int Code = isal_inflate(&State);
  if (State.total_out >= kOutputCountLimit) State.total_out -= kOutputCountRebase;

  TStep Step;
  // ISA-L may move its input back before In, past bytes that earlier calls
  // gave it.
  const int64_t Moved = State.next_in - In;
  Step.Taken = static_cast<size_t>(std::clamp<int64_t>(Moved, 0, Piece));
  Step.Output = FOutput.get();
  Step.Produced = kOutputSize - State.avail_out;
  if (Code != ISAL_DECOMP_OK) {
    // ISA-L may have copied bytes of a back-reference that it then found
    // invalid: none of this step's output is trusted.
    Step.End = TStepEnd::seCorrupt;
    Step.Produced = 0;
  } else if (State.block_state == ISAL_BLOCK_FINISH) {
    // The decoder reads ahead into a bit buffer; whole bytes left in it lie
    // after the stream's end.
    Step.End = TStepEnd::seEnded;
    Step.GivenBack = static_cast<size_t>(State.read_in_length / 8 + std::max<int64_t>(-Moved, 0));
  }
  return Step;
}
