#pragma once
// The tables of deflate (RFC 1951, 3.2.5) and of Deflate64, PKWARE's
// "enhanced deflating", which differs in three places: a 64 KiB window,
// length code 285 taking 16 extra bits (lengths 3 to 65538) instead of
// meaning 258, and distance codes 30 and 31 (14 extra bits each) reaching
// back 64 KiB. Shared by the decoders of both.

#include <cstdint>

namespace DeflateFormat {

inline constexpr int kLiteralSymbols = 288;    // literal/length code, with the two unused symbols
inline constexpr int kDistanceSymbols = 32;    // distance code, with deflate's two unused symbols
inline constexpr int kLengthCodeSymbols = 19;  // the code-length code of a dynamic block
inline constexpr int kEndOfBlock = 256;
inline constexpr int kFirstLength = 257;
inline constexpr int kLengthSymbols = 29;      // 257 to 285

// Block types, the two bits after BFINAL.
inline constexpr uint32_t kStoredBlock = 0, kFixedBlock = 1, kDynamicBlock = 2;

// Lengths of symbols 257 to 285 and their extra bits, as Deflate64 has them;
// deflate's 285 means 258 with no extra bits.
inline constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
inline constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
inline constexpr uint16_t kDeflateLength285 = 258;

// Distances of symbols 0 to 31 and their extra bits; 30 and 31 are Deflate64's.
inline constexpr uint16_t kDistanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                             49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                             2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                             7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
inline constexpr int kDeflateDistanceSymbols = 30;  // deflate has no use for 30 and 31

// The order in which a dynamic block gives the code-length code's lengths.
inline constexpr uint8_t kLengthCodeOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code lengths of a fixed block: literal/length symbols, then distances.
inline void FixedLengths(uint8_t (&Lengths)[kLiteralSymbols + kDistanceSymbols]) {
  for (int S = 0; S < kLiteralSymbols + kDistanceSymbols; ++S)
    Lengths[S] = S < 144 ? 8 : S < 256 ? 9 : S < 280 ? 7 : S < kLiteralSymbols ? 8 : 5;
}

}  // namespace DeflateFormat
