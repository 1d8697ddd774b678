#include "engine/Inflater.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "engine/IsalLimits.h"

using namespace IsalLimits;

uint32_t UpdateCrc32(uint32_t Crc, const uint8_t* Data, uint64_t Length) {
  // crc32_gzip_refl pre- and post-inverts like zlib's crc32, so it chains.
  return crc32_gzip_refl(Crc, Data, Length);
}

TInflater::TInflater()
    : FState(std::make_unique_for_overwrite<inflate_state>()),
      FOutput(std::make_unique_for_overwrite<uint8_t[]>(kOutputSize)) {}

TInflater::~TInflater() = default;

TInflater::TResult TInflater::Inflate(const uint8_t* Data, uint64_t Available, uint64_t MaxProduced,
                                      TWorkMeter& Meter) {
  inflate_state& State = *FState;
  isal_inflate_init(&State);
  State.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, CRC-32 of the output

  TResult Result;
  const uint8_t* Unfed = Data;
  uint64_t UnfedLength = Available;
  auto Feed = [&] {
    const uint64_t Piece = std::min(UnfedLength, kInputPiece);
    State.next_in = const_cast<uint8_t*>(Unfed);  // ISA-L only reads it
    State.avail_in = static_cast<uint32_t>(Piece);
    Unfed += Piece;
    UnfedLength -= Piece;
  };
  Feed();
  for (;;) {
    if (Meter.Stopped()) {
      Result.Status = TStatus::isStopped;
      return Result;
    }
    State.next_out = FOutput.get();
    State.avail_out = kOutputSize;
    const int Code = isal_inflate(&State);
    const uint64_t Produced = kOutputSize - State.avail_out;
    const uint64_t Consumed = static_cast<uint64_t>(State.next_in - Data);
    Meter.Charge(Produced + (Consumed - Result.Consumed));
    Result.Produced += Produced;
    Result.Consumed = Consumed;
    if (State.total_out >= kOutputCountLimit) State.total_out -= kOutputCountRebase;

    if (Code != ISAL_DECOMP_OK) {
      Result.Status = TStatus::isCorrupt;
      return Result;
    }
    if (Result.Produced > MaxProduced) {
      Result.Status = TStatus::isTooLong;
      return Result;
    }
    if (State.block_state == ISAL_BLOCK_FINISH) {
      // The decoder reads ahead into a bit buffer; whole bytes left in it lie
      // after the stream's end.
      Result.Status = TStatus::isEnded;
      Result.Consumed -= static_cast<uint64_t>(State.read_in_length / 8);
      Result.Crc = State.crc;
      return Result;
    }
    if (State.avail_in == 0) {
      if (UnfedLength > 0) {
        Feed();
      } else if (State.avail_out > 0) {  // it stopped for want of input, not of room
        Result.Status = TStatus::isUnended;
        return Result;
      }
    }
  }
}
