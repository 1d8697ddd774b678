#pragma once
// Deflate64 (method 9, PKWARE's "enhanced deflating"), a decoder of its own:
// no packaged library has it. It is deflate (RFC 1951) with three changes:
// a 64 KiB window, length code 285 taking 16 extra bits (lengths 3 to
// 65538) instead of meaning 258, and distance codes 30 and 31 (14 extra bits
// each) reaching back 64 KiB.
//
// It resumes at any byte: bits are taken from the input one byte at a time,
// only when the next symbol needs them, so at the stream's end fewer than 8
// bits are left over and no byte past the end has been taken. Its memory is
// fixed: the window and two code tables, about 130 KiB.

#include <cstdint>
#include <memory>

#include "engine/HuffmanCode.h"
#include "engine/MethodDecoder.h"

class TDeflate64Decoder : public TMethodDecoder {
 public:
  // Throws std::bad_alloc.
  TDeflate64Decoder();
  ~TDeflate64Decoder() override;

 protected:
  void Begin(const TDecodeSetup& Setup) override;
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;

 private:
  enum class TState {
    sBlockHeader,
    sStoredLengths,   // LEN and NLEN of a stored block
    sStoredCopy,
    sTableCounts,     // HLIT, HDIST, HCLEN
    sLengthCodes,     // the code lengths of the code-length code
    sCodeLengths,     // the literal/length and distance code lengths
    sSymbol,          // a literal, the block's end, or a length
    sDistance,
    sCopy,
    sEnded,
  };
  enum class TPeek { pkFound, pkMore, pkInvalid };

  bool Need(int Bits);
  uint32_t Take(int Bits);
  TPeek Peek(const THuffmanCode& Code, int& Symbol, int& Length) const;
  bool Decode(TState& Next);  // false: more input or room is wanted, or a fault
  bool DecodeFast(TState& Next);
  bool ReadCodeLengths();
  bool BuildTables();
  void EndBlock();

  // The input of the step under way.
  const uint8_t* FIn = nullptr;
  size_t FInLength = 0, FInPos = 0;
  uint64_t FBits = 0;  // bits taken from the input and not yet used, the next one lowest
  int FBitCount = 0;

  std::unique_ptr<uint8_t[]> FWindow;  // decoded bytes, kept for back-references
  size_t FPos = 0;                     // where the next decoded byte goes in the window
  size_t FStepStart = 0;               // where the step under way began writing
  uint64_t FTotal = 0;                 // bytes decoded, to check distances against

  TState FState = TState::sBlockHeader;
  bool FCorrupt = false;
  bool FFinalBlock = false;
  uint32_t FRemaining = 0;  // of a stored block or a match
  uint32_t FDistance = 0;
  int FLiteralCount = 0, FDistanceCount = 0, FLengthCodeCount = 0;
  int FIndex = 0;              // of the code length being read
  uint8_t FLengths[288 + 32];  // literal/length then distance code lengths
  uint8_t FLengthCodeLengths[19];
  std::unique_ptr<THuffmanCode> FLiteralCode, FDistanceCode, FLengthCode;
};
