#pragma once
// A Huffman code of deflate's kind (RFC 1951, 3.2.2): canonical, built from
// its symbols' code lengths, at most 15 bits a code, read from a stream that
// holds each code's first bit lowest. Decoded through a table of the codes
// up to 9 bits long, the longer ones through their counts.

#include <cstdint>

struct THuffmanCode {
  static constexpr int kMaxBits = 15;
  static constexpr int kMaxSymbols = 288;
  static constexpr int kFastBits = 9;  // codes up to this length are decoded by one look-up
  static constexpr uint32_t kFastMask = (1u << kFastBits) - 1;

  uint16_t Count[kMaxBits + 1];   // codes of each length
  uint16_t Symbol[kMaxSymbols];   // the symbols in the order of their codes
  uint16_t Fast[1 << kFastBits];  // by the next 9 bits: symbol << 4 | length; 0: a longer code or none
  int Unused = 0;                 // symbols of length 0

  // Builds the code of N symbols (at most kMaxSymbols) from their lengths
  // (0: unused). Returns how many codes of 15 bits are left: 0 for a
  // complete code, less for an over-subscribed one.
  int Build(const uint8_t* Lengths, int N);

  // The symbol of a code longer than the look-up table's, found through the
  // counts in up to Available bits; -1 when none is found.
  int Long(uint64_t Bits, int Available, int& Length) const;

  // A code may be incomplete only if it has a single code, of one bit.
  bool Usable(int Left, int N) const { return Left == 0 || (Left > 0 && N - Unused == 1 && Count[1] == 1); }
};
