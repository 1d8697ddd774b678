#pragma once
// A writer of deflate's bits, to make streams by hand.

#include <cstdint>
#include <string>

// Deflate's bits, lowest first; Huffman codes go highest bit first.
class TBitWriter {
 public:
  TBitWriter& Bits(uint32_t Value, int Count) {
    for (int I = 0; I < Count; ++I) Bit((Value >> I) & 1);
    return *this;
  }
  TBitWriter& Code(uint32_t Value, int Count) {
    for (int I = Count - 1; I >= 0; --I) Bit((Value >> I) & 1);
    return *this;
  }
  // A symbol of the fixed literal/length code.
  TBitWriter& Fixed(int Symbol) {
    if (Symbol < 144) return Code(0x30 + Symbol, 8);
    if (Symbol < 256) return Code(0x190 + Symbol - 144, 9);
    if (Symbol < 280) return Code(Symbol - 256, 7);
    return Code(0xC0 + Symbol - 280, 8);
  }
  std::string Done() const { return FOut; }

 private:
  void Bit(uint32_t B) {
    if (FCount % 8 == 0) FOut += '\0';
    FOut.back() = static_cast<char>(FOut.back() | B << (FCount % 8));
    ++FCount;
  }
  std::string FOut;
  int FCount = 0;
};
