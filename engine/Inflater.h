#pragma once
// Decoding of raw deflate data (RFC 1951) with Intel's ISA-L, streamed
// through a small buffer whatever the data's length, with the CRC-32 of the
// decoded bytes computed on the way. Nothing decoded is kept: only its length
// and CRC, which is all the deep judge needs to prove an entry.

#include <cstdint>
#include <memory>

#include "engine/WorkMeter.h"

struct inflate_state;  // ISA-L's decoder state, "isa-l/igzip_lib.h"

// The CRC-32 of ZIP (ISO 3309) of Data appended to bytes whose CRC-32 is Crc;
// 0 for no bytes.
uint32_t UpdateCrc32(uint32_t Crc, const uint8_t* Data, uint64_t Length);

class TInflater {
 public:
  enum class TStatus {
    isEnded,      // the stream's last block ended
    isCorrupt,    // the bytes are no deflate stream
    isUnended,    // the bytes ran out before the stream ended
    isTooLong,    // the stream decodes to more bytes than allowed
    isStopped,    // the work meter stopped it
  };
  struct TResult {
    TStatus Status = TStatus::isCorrupt;
    // Bytes of the stream read: up to its end when it ended (a last partial
    // byte counts), otherwise as far as the decoder came.
    uint64_t Consumed = 0;
    uint64_t Produced = 0;  // decoded bytes
    uint32_t Crc = 0;       // CRC-32 of the decoded bytes
  };

  // Allocates the decoder's state and its output buffer, about 150 KiB in
  // all, left for the decoder to fill; throws std::bad_alloc.
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Decodes the stream that begins at Data, reading no byte at or after
  // Data + Available, and charges Meter for every byte it reads and every
  // byte it decodes, as it goes. Stops at the stream's end, at the first
  // fault, once the output passes MaxProduced bytes, or soon after the meter
  // says stop. The object may decode any number of streams in turn, one at a
  // time.
  TResult Inflate(const uint8_t* Data, uint64_t Available, uint64_t MaxProduced, TWorkMeter& Meter);

 private:
  std::unique_ptr<inflate_state> FState;
  std::unique_ptr<uint8_t[]> FOutput;  // decoded bytes land here and are dropped
};
