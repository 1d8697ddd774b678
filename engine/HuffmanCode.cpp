/*
 * Turns code lengths into a canonical Huffman code and decodes the codes that the look-up table
 * does not resolve. Build must succeed before Long is called, as Long walks the Count and Symbol
 * arrays it fills.
 */
#include "engine/HuffmanCode.h"

#include <algorithm>
#include <iterator>

namespace {

uint32_t Reversed(uint32_t Code, int Length) {
  uint32_t Out = 0;
  for (int I = 0; I < Length; ++I, Code >>= 1) Out = (Out << 1) | (Code & 1);
  return Out;
}

}  // namespace

int THuffmanCode::Build(const uint8_t* Lengths, int N) {
  std::fill(std::begin(Count), std::end(Count), 0);
  for (int S = 0; S < N; ++S) ++Count[Lengths[S]];
  Unused = Count[0];
  // Unused symbols take no code; counted here, they would move Next[1] away from 0.
  Count[0] = 0;
  int Left = 1;
  for (int Length = 1; Length <= kMaxBits; ++Length) {
    // Codes still free at this length: lengths 1, 2, 2 give 1, then 0. An over-subscribed set
    // returns before Symbol and Fast are rewritten.
    Left = (Left << 1) - Count[Length];
    if (Left < 0) return Left;
  }
  uint16_t Offset[kMaxBits + 2] = {};
  uint32_t Next[kMaxBits + 1] = {};  // the canonical code of each length's next symbol
  for (int Length = 1; Length <= kMaxBits; ++Length) {
    Offset[Length + 1] = static_cast<uint16_t>(Offset[Length] + Count[Length]);
    Next[Length] = (Next[Length - 1] + Count[Length - 1]) << 1;
  }
  std::fill(std::begin(Fast), std::end(Fast), 0);
  for (int S = 0; S < N; ++S) {
    const int Length = Lengths[S];
    if (Length == 0) continue;
    Symbol[Offset[Length]++] = static_cast<uint16_t>(S);
    const uint32_t Code = Next[Length]++;
    if (Length > kFastBits) continue;
    // The stream holds a code's first bit lowest.
    for (uint32_t Index = Reversed(Code, Length); Index < (1u << kFastBits); Index += 1u << Length)
      Fast[Index] = static_cast<uint16_t>(S << 4 | Length);
  }
  return Left;
}

// Canonical codes of each length follow those of the length before.
int THuffmanCode::Long(uint64_t Bits, int Available, int& Length) const {
  int Value = 0, First = 0, Index = 0;
  for (Length = 1; Length <= Available; ++Length) {
    Value |= static_cast<int>(Bits & 1);
    Bits >>= 1;
    // First is the lowest code of this length, Index its place in Symbol. With lengths 1, 2, 2,
    // the bits 1, 1 fail at length 1, then give Value 3, First 2, Index 1: Symbol[2].
    if (Value - Count[Length] < First) return Symbol[Index + (Value - First)];
    Index += Count[Length];
    First = (First + Count[Length]) << 1;
    Value <<= 1;
  }
  return -1;
}
