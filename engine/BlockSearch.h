#pragma once
// Finds where deflate data decodes again after damage, as parallel gzip
// decoders find block starts: every bit from a point on is tried as a block
// header (a valid type; a stored block's length and its complement; a dynamic
// block's code lengths making complete codes), and where one holds, the data
// is decoded from there with an unknown history and must stay valid. A
// candidate is taken once its final block ends where the data ends, or it
// has read a judge's share of input without a fault (or 256 KiB before one:
// later damage), or it runs to a cut after a block's end; the first such
// bit wins.
//
// Work is bounded whatever the input: each candidate decodes at most a
// judge's share of input and output before it is judged, and the search of
// one gap stops once its work passes a fixed allowance plus a share for each
// bit tried, so hostile data costs time linear in the bits tried.

#include <cstdint>
#include <functional>

#include "engine/MarkedInflater.h"

// Charges work in units of bits read, bytes decoded and bits tried; returns
// false once recovery must stop (a work limit or a cancel).
using TWorkCharge = std::function<bool(uint64_t Units)>;

struct TBlockSearchLimits {
  uint64_t JudgeBits = uint64_t{8} << 20;      // input one candidate may read before it is judged: 1 MiB
  uint64_t JudgeOutput = uint64_t{16} << 20;   // output one candidate may make before it is judged
  uint64_t GapAllowance = uint64_t{64} << 20;  // work of one search, besides ...
  uint64_t PerBitTried = 4096;                 // ... this much for each bit tried
  uint64_t InBlockTries = 1024;                // bits tried inside one block, ...
  uint64_t InBlockAllowance = uint64_t{16} << 20;  // ... for at most this much work
};

struct TBlockFound {
  bool Found = false;
  uint64_t Bit = 0;  // where the block header stands
  bool Stopped = false;  // the gap's allowance or the caller's charge ran out
};

// Searches Data's Size bytes from bit From on (up to the end) for a block
// start that decodes cleanly on to beyond bit Past. EndExact: the data ends
// exactly where the stream should, so a final block must end in its last
// byte. Uses Inflater, whose state it leaves undefined.
TBlockFound FindBlockStart(TMarkedInflater& Inflater, const uint8_t* Data, uint64_t Size, bool EndExact,
                           uint64_t From, uint64_t Past, const TBlockSearchLimits& Limits,
                           const TWorkCharge& Charge);

// Searches the block whose header stands at HeaderBit (its codes read
// before the damage) for a bit from From on where decoding with the block's
// codes falls in step with the data again: its end code must end exactly at
// Next, the start of the following block, found before; with Next kNever,
// the block must be the final one and end in the data's last byte. Huffman
// decoding falls in step by itself within some symbols from almost any
// bit, so few bits are tried; the bit found may still lie in garbage, and
// what decodes from it is to be taken only after the longest-match rule has
// held for a while (TMarkedInflater::Suspect). At most InBlockTries bits
// are tried, each decoding no further than Next, all work charged; past
// InBlockAllowance the search ends with nothing found.
TBlockFound FindInBlockStart(TMarkedInflater& Inflater, const uint8_t* Data, uint64_t Size, uint64_t HeaderBit,
                             uint64_t From, uint64_t Next, const TBlockSearchLimits& Limits, const TWorkCharge& Charge);
