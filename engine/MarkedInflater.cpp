#include "engine/MarkedInflater.h"

#include <algorithm>
#include <cstring>

#include "engine/DeflateFormat.h"

using namespace DeflateFormat;

namespace {

constexpr size_t kHistory = size_t{1} << 16;  // the longer window, Deflate64's
constexpr size_t kRoom = size_t{1} << 20;
constexpr size_t kBufferSize = kHistory + kRoom;
constexpr size_t kMaxMatch = 65538;  // Deflate64's longest; deflate's is 258
constexpr int kMaxCodeBits = THuffmanCode::kMaxBits;
// The most bits one symbol reads: a length code and its extra bits, then a
// distance code and its extra bits.
constexpr uint64_t kSymbolReach = 2 * kMaxCodeBits + 16 + 14;

// The codes of a fixed block, built once.
struct TFixedCodes {
  THuffmanCode Literal, Distance;
  TFixedCodes() {
    uint8_t Lengths[kLiteralSymbols + kDistanceSymbols];
    FixedLengths(Lengths);
    Literal.Build(Lengths, kLiteralSymbols);
    Distance.Build(Lengths + kLiteralSymbols, kDistanceSymbols);
  }
};

const TFixedCodes& FixedCodes() {
  static const TFixedCodes Codes;
  return Codes;
}

// The symbol whose code begins Bits' lowest bit, and its length; -1 when
// the bits are no code.
inline int DecodeSymbol(const THuffmanCode& Code, uint64_t Bits, int& Length) {
  const uint16_t Entry = Code.Fast[Bits & THuffmanCode::kFastMask];
  if (Entry != 0) {
    Length = Entry & 0xF;
    return Entry >> 4;
  }
  return Code.Long(Bits, kMaxCodeBits, Length);
}

inline uint32_t Low(uint64_t Bits, int Count) { return static_cast<uint32_t>(Bits & ((uint64_t{1} << Count) - 1)); }

}  // namespace

TMarkedInflater::TMarkedInflater(bool Deflate64)
    : FDeflate64(Deflate64),
      FWindow(Deflate64 ? 65536 : 32768),
      FOut(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)),
      FMissing(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)),
      FDynamicLiteral(std::make_unique<THuffmanCode>()),
      FDynamicDistance(std::make_unique<THuffmanCode>()),
      FLengthCode(std::make_unique<THuffmanCode>()) {
  FixedCodes();
}

TMarkedInflater::~TMarkedInflater() = default;

void TMarkedInflater::Begin(const uint8_t* Data, uint64_t Size, uint64_t Bit, bool UnknownHistory) {
  FData = Data;
  FEndBit = Size * 8;
  Reset(Bit, UnknownHistory);
}

void TMarkedInflater::SetHistory(const uint8_t* Bytes, const uint8_t* Missing, size_t Length) {
  Length = std::min(Length, kHistory);
  FSegmentStart = kHistory - Length;
  std::memcpy(FOut.get() + FSegmentStart, Bytes, Length);
  if (Missing) {
    std::memcpy(FMissing.get() + FSegmentStart, Missing, Length);
  } else {
    std::memset(FMissing.get() + FSegmentStart, 0, Length);
  }
  // Positions in the history count back from -1, its last byte.
  FLastMissing = -static_cast<int64_t>(Length) - 1;
  for (size_t I = Length; I-- > 0;)
    if (Missing && Missing[I]) {
      FLastMissing = static_cast<int64_t>(I) - static_cast<int64_t>(Length);
      break;
    }
}

void TMarkedInflater::Reset(uint64_t Bit, bool UnknownHistory) {
  FBit = FFaultBit = FBlockBit = Bit;
  FPos = FFlushed = FSegmentStart = FMarkedEnd = kHistory;
  FProduced = FBlockOutput = FBlocksEnded = 0;
  FLastMissing = -1;
  FMatchEnd = 0;
  FFirstEndBit = kNever;
  FBlockSymbols = kUncounted;
  FShapes = {};
  FRules.Start(0, 1);
  FForgetPending = false;
  FHistory = FMarked = UnknownHistory;
  FPhase = TPhase::phHeader;
}

bool TMarkedInflater::BeginInBlock(const uint8_t* Data, uint64_t Size, uint64_t HeaderBit, uint64_t Bit) {
  Begin(Data, Size, HeaderBit, true);
  Run(HeaderBit + 1, UINT64_MAX, {});  // the header and its codes, then a stop at the first symbol
  return Resume(Bit);
}

// Goes on from Bit inside the block under way, counting output and checks
// afresh; false when no block of codes is under way.
bool TMarkedInflater::Resume(uint64_t Bit) {
  if (FPhase != TPhase::phSymbols) return false;
  const uint64_t BlockBit = FBlockBit;
  Reset(Bit, true);
  FBlockBit = BlockBit;
  FPhase = TPhase::phSymbols;  // the block's codes and finality stay
  return true;
}

// 57 bits or more from Bit on, the first lowest; zeros past the input.
uint64_t TMarkedInflater::PeekAt(uint64_t Bit) const {
  const uint64_t Byte = Bit >> 3, Size = FEndBit >> 3;
  uint64_t Word = 0;
  if (Byte + 8 <= Size) {
    std::memcpy(&Word, FData + Byte, sizeof Word);  // little-endian: later bytes' bits go on top
  } else {
    for (uint64_t I = 0; Byte + I < Size && I < 8; ++I) Word |= uint64_t{FData[Byte + I]} << (8 * I);
  }
  return Word >> (Bit & 7);
}

bool TMarkedInflater::Stop(TStop Why) {
  FStop = Why;
  return false;
}

// A fault found at bit At by reading up to Reach bits from there. Bits past
// the input read as zeros, so a fault that needed them is the input's end.
bool TMarkedInflater::Fault(uint64_t At, uint64_t Reach) {
  FFaultBit = At;
  return Stop(At + Reach > FEndBit ? TStop::stInputEnd : TStop::stFault);
}

TMarkedInflater::TStop TMarkedInflater::Run(uint64_t BitLimit, uint64_t OutputLimit, const TSink& Sink) {
  for (;;) {
    bool On = false;
    switch (FPhase) {
      case TPhase::phHeader:
        On = FBit < BitLimit && FProduced < OutputLimit ? Header() : Stop(TStop::stLimit);
        break;
      case TPhase::phStored:
        MakeRoom(Sink);
        On = Stored(BitLimit, OutputLimit);
        break;
      case TPhase::phSymbols:
        On = FMarked ? Symbols<true>(BitLimit, OutputLimit, Sink) : Symbols<false>(BitLimit, OutputLimit, Sink);
        break;
      case TPhase::phEnded: On = Stop(TStop::stEnded); break;
    }
    if (!On) break;
  }
  Flush(Sink);
  return FStop;
}

// A block header, with a dynamic block's tables.
bool TMarkedInflater::Header() {
  const uint64_t Start = FBit;
  FBlockBit = Start;  // also when the header is found broken
  FBlockOutput = FProduced;
  const uint64_t Bits = PeekAt(Start);
  const bool Final = Bits & 1;
  const uint32_t Type = (Bits >> 1) & 3;
  uint64_t Cursor = Start + 3;
  if (Type == kStoredBlock) {
    Cursor = (Cursor + 7) & ~uint64_t{7};  // LEN and NLEN stand at the next byte
    const uint64_t Lengths = PeekAt(Cursor);
    const uint32_t Length = Low(Lengths, 16), Complement = Low(Lengths >> 16, 16);
    if (Cursor + 32 > FEndBit) return Fault(Start, Cursor + 32 - Start);
    if (Length != (~Complement & 0xFFFF)) return Fault(Start, 0);
    FStoredLeft = Length;
    FMatchEnd = 0;  // stored bytes are no encoder's choice
    FBlockSymbols = kUncounted;
    Cursor += 32;
    FPhase = TPhase::phStored;
  } else if (Type == kFixedBlock) {
    FLiteral = &FixedCodes().Literal;
    FDistance = &FixedCodes().Distance;
    FPhase = TPhase::phSymbols;
  } else if (Type == kDynamicBlock) {
    if (!ReadTables(Cursor)) return Fault(Start, Cursor - Start + 64);
    if (Cursor > FEndBit) return Fault(Start, Cursor - Start);
    FLiteral = FDynamicLiteral.get();
    FDistance = FDynamicDistance.get();
    FPhase = TPhase::phSymbols;
  } else {
    return Fault(Start, 3);
  }
  if (Cursor > FEndBit) return Fault(Start, Cursor - Start);
  FFinal = Final;
  FBit = Cursor;
  if (Type != kStoredBlock) FBlockSymbols = 0;
  return true;
}

// A dynamic block's code-length code, then its literal/length and distance
// codes; false when they are no valid codes. Cursor ends after them.
bool TMarkedInflater::ReadTables(uint64_t& Cursor) {
  uint64_t Bits = PeekAt(Cursor);
  const int LiteralCount = static_cast<int>(Low(Bits, 5)) + 257;
  const int DistanceCount = static_cast<int>(Low(Bits >> 5, 5)) + 1;
  const int LengthCodeCount = static_cast<int>(Low(Bits >> 10, 4)) + 4;
  Cursor += 14;
  if (LiteralCount > kFirstLength + kLengthSymbols) return false;
  if (DistanceCount > (FDeflate64 ? kDistanceSymbols : kDeflateDistanceSymbols)) return false;

  uint8_t LengthCodeLengths[kLengthCodeSymbols] = {};
  for (int I = 0; I < LengthCodeCount; ++I, Cursor += 3) LengthCodeLengths[kLengthCodeOrder[I]] = Low(PeekAt(Cursor), 3);
  if (FLengthCode->Build(LengthCodeLengths, kLengthCodeSymbols) != 0) return false;  // must be complete

  uint8_t Lengths[kLiteralSymbols + kDistanceSymbols];
  const int Total = LiteralCount + DistanceCount;
  for (int Index = 0; Index < Total;) {
    Bits = PeekAt(Cursor);
    int Length = 0;
    const int Symbol = DecodeSymbol(*FLengthCode, Bits, Length);
    Cursor += Length;
    if (Symbol < 16) {
      Lengths[Index++] = static_cast<uint8_t>(Symbol);
      continue;
    }
    // 16: the last length again, 3 to 6 times; 17: 3 to 10 zeros; 18: 11 to 138 zeros.
    const int Extra = Symbol == 16 ? 2 : Symbol == 17 ? 3 : 7;
    const int Repeat = static_cast<int>(Low(Bits >> Length, Extra)) + (Symbol == 18 ? 11 : 3);
    Cursor += Extra;
    if ((Symbol == 16 && Index == 0) || Index + Repeat > Total) return false;
    std::fill_n(Lengths + Index, Repeat, Symbol == 16 ? Lengths[Index - 1] : 0);
    Index += Repeat;
    if (Cursor > FEndBit) return false;
  }
  if (Lengths[kEndOfBlock] == 0) return false;  // a block must be able to end
  const int LiteralLeft = FDynamicLiteral->Build(Lengths, LiteralCount);
  if (!FDynamicLiteral->Usable(LiteralLeft, LiteralCount)) return false;
  const int DistanceLeft = FDynamicDistance->Build(Lengths + LiteralCount, DistanceCount);
  // A block of literals alone may have no distance code at all.
  return FDynamicDistance->Usable(DistanceLeft, DistanceCount) || FDynamicDistance->Unused == DistanceCount;
}

bool TMarkedInflater::Stored(uint64_t BitLimit, uint64_t OutputLimit) {
  if (FStoredLeft == 0) return BlockEnded();
  if (FBit >= BitLimit || FProduced >= OutputLimit) return Stop(TStop::stLimit);
  const uint64_t InputLeft = (FEndBit - FBit) / 8;
  if (InputLeft == 0) return Stop(TStop::stInputEnd);
  const size_t Count = static_cast<size_t>(std::min<uint64_t>({FStoredLeft, InputLeft, kBufferSize - FPos}));
  std::memcpy(FOut.get() + FPos, FData + FBit / 8, Count);
  if (FMarked) std::memset(FMissing.get() + FPos, 0, Count);
  FPos += Count;
  FProduced += Count;
  FBit += uint64_t{Count} * 8;
  FStoredLeft -= static_cast<uint32_t>(Count);
  if (FMarked && WindowKnown()) {
    FMarked = false;
    FMarkedEnd = FPos;
  }
  return true;
}

// Literals and matches up to the block's end. Marked: missing bytes can
// still come, so each byte's mark is kept and a match's source is checked
// against the unknown history.
template <bool Marked>
bool TMarkedInflater::Symbols(uint64_t BitLimit, uint64_t OutputLimit, const TSink& Sink) {
  const THuffmanCode& Literals = *FLiteral;
  const THuffmanCode& Distances = *FDistance;
  uint8_t* const Missing = FMissing.get();
  for (;;) {
    if (FBit >= BitLimit || FProduced >= OutputLimit) return Stop(TStop::stLimit);
    if (FPos + kMaxMatch > kBufferSize) MakeRoom(Sink);
    if constexpr (Marked) {
      if (WindowKnown()) {
        FMarked = false;  // the whole window is known: nothing missing can come
        FMarkedEnd = FPos;
        return true;
      }
    }
    uint8_t* const Out = FOut.get();
    const uint64_t Start = FBit;
    uint64_t Bits = PeekAt(Start);
    int Length = 0;
    const int Symbol = DecodeSymbol(Literals, Bits, Length);
    if (Symbol < 0) return Fault(Start, kMaxCodeBits);
    if (Symbol < kEndOfBlock) {
      if (Start + Length > FEndBit) return Stop(TStop::stInputEnd);
      Out[FPos] = static_cast<uint8_t>(Symbol);
      if constexpr (Marked) Missing[FPos] = 0;
      if (FMatchEnd != 0 && CheckMatchEnd<Marked>(Start)) return Stop(TStop::stLimit);
      FBit = Start + Length;
      ++FBlockSymbols;
      ++FPos;
      ++FProduced;
      if (FForgetPending) {
        Forget(Sink);
        return true;
      }
      continue;
    }
    if (Symbol == kEndOfBlock) {
      if (Start + Length > FEndBit) return Stop(TStop::stInputEnd);
      FBit = Start + Length;
      ++FBlockSymbols;
      return BlockEnded();
    }
    const int Code = Symbol - kFirstLength;
    if (Code >= kLengthSymbols) return Fault(Start, Length);  // 286 and 287 are not used
    uint64_t Used = Length;
    uint32_t Match = 0;
    if (Code == kLengthSymbols - 1 && !FDeflate64) {
      Match = kDeflateLength285;
    } else {
      Match = kLengthBase[Code] + Low(Bits >> Length, kLengthExtra[Code]);
      Used += kLengthExtra[Code];
    }
    Bits = PeekAt(Start + Used);
    const int DistanceSymbol = DecodeSymbol(Distances, Bits, Length);
    if (DistanceSymbol < 0) return Fault(Start, Used + kMaxCodeBits);
    if (DistanceSymbol >= (FDeflate64 ? kDistanceSymbols : kDeflateDistanceSymbols))
      return Fault(Start, Used + Length);
    const uint32_t Distance = kDistanceBase[DistanceSymbol] + Low(Bits >> Length, kDistanceExtra[DistanceSymbol]);
    Used += Length + kDistanceExtra[DistanceSymbol];
    if (Start + Used > FEndBit) return Stop(TStop::stInputEnd);
    if (!FHistory && Distance > FProduced) return Fault(Start, 0);  // before the stream's first byte

    const size_t From = FPos - Distance;  // FPos stays at least kHistory ahead of the buffer's start
    int64_t LastGone = -1;
    if constexpr (Marked) {
      for (size_t I = 0; I < Match; ++I) {
        const bool Gone = From + I < FSegmentStart || Missing[From + I];
        Out[FPos + I] = Gone ? 0 : Out[From + I];
        Missing[FPos + I] = Gone;
        if (Gone) LastGone = static_cast<int64_t>(I);
      }
    } else if (Distance >= Match) {
      std::memcpy(Out + FPos, Out + From, Match);
    } else {
      for (size_t I = 0; I < Match; ++I) Out[FPos + I] = Out[From + I];
    }
    if (FMatchEnd != 0 && CheckMatchEnd<Marked>(Start)) return Stop(TStop::stLimit);
    if ((FRules.InUse() & TMatchRules::kClosest) && CheckClosest<Marked>(Match, Distance, Start)) return Stop(TStop::stLimit);
    FBit = Start + Used;
    ++FBlockSymbols;
    if (LastGone >= 0) FLastMissing = static_cast<int64_t>(FProduced) + LastGone;
    if (Match < (FDeflate64 ? kMaxMatch : kDeflateLength285)) FMatchEnd = FPos + Match, FMatchDistance = Distance;
    FPos += Match;
    FProduced += Match;
    if (FForgetPending) {
      Forget(Sink);
      return true;
    }
  }
}

// The byte at FPos, the first of the symbol at SymbolBit, against the byte
// after the last match's source; true when Run is to stop before that
// symbol, at the restart.
template <bool Marked>
bool TMarkedInflater::CheckMatchEnd(uint64_t SymbolBit) {
  const size_t Source = FMatchEnd - FMatchDistance;
  FMatchEnd = 0;
  if constexpr (Marked) {
    if (Source < FSegmentStart || FMissing[Source] || FMissing[FPos]) return false;
  }
  return Act(FRules.Longest(FOut[Source] == FOut[FPos], {FProduced, SymbolBit, FBlockBit}));
}

// The match just copied to FPos against the rule that it is the closest of
// its length, where every byte from its source on is known.
template <bool Marked>
bool TMarkedInflater::CheckClosest(uint32_t Match, uint32_t Distance, uint64_t SymbolBit) {
  if (FLastMissing >= static_cast<int64_t>(FProduced) - static_cast<int64_t>(Distance)) return false;
  const int64_t Oldest = static_cast<int64_t>(FProduced) - static_cast<int64_t>(FPos - FSegmentStart);
  return Act(FRules.Closest(FOut.get(), FPos, Oldest, Match, Distance, {FProduced, SymbolBit, FBlockBit}));
}

// What a check's event asks of the decoding; true to stop before the symbol.
bool TMarkedInflater::Act(TMatchRules::TEvent Event) {
  if (Event == TMatchRules::TEvent::evBreak && FForgetAtBreaks) FForgetPending = true;
  return Event == TMatchRules::TEvent::evRestart && FStopAtRestart;
}

// All output so far becomes an unknown history: what is decoded is handed
// on as it is marked, and the marking goes on from here.
void TMarkedInflater::Forget(const TSink& Sink) {
  FForgetPending = false;
  Flush(Sink);
  FSegmentStart = FPos;
  FLastMissing = static_cast<int64_t>(FProduced) - 1;
  FMarked = true;
  FMatchEnd = 0;
}

// Keeps room for the longest match after FPos: what is decoded goes to the
// sink, and the last window of it moves to the buffer's start.
void TMarkedInflater::MakeRoom(const TSink& Sink) {
  if (FPos + kMaxMatch <= kBufferSize) return;
  Flush(Sink);
  const size_t Shift = FPos - kHistory;
  std::memmove(FOut.get(), FOut.get() + Shift, kHistory);
  if (FMarked) std::memmove(FMissing.get(), FMissing.get() + Shift, kHistory);
  FPos = FFlushed = kHistory;
  FMatchEnd = FMatchEnd > Shift ? FMatchEnd - Shift : 0;
  FSegmentStart -= std::min(FSegmentStart, Shift);
  FMarkedEnd -= std::min(FMarkedEnd, Shift);
}

bool TMarkedInflater::BlockEnded() {
  ++FBlocksEnded;
  if (FBlockSymbols != kUncounted && !FFinal) {
    const uint64_t N = FBlockSymbols;
    const bool Regular = (N & (N - 1)) == 0 || (N - 1) % 4096 == 0;
    if (Regular) {
      ++FShapes.Regular;
    } else if (FShapes.Odd++ == 0) {
      FShapes.FirstOdd = {FBlockBit, FBlockOutput, FBit, FProduced};
    }
  }
  FBlockSymbols = kUncounted;
  if (FFirstEndBit == kNever) FFirstEndBit = FBit;
  FPhase = FFinal ? TPhase::phEnded : TPhase::phHeader;
  return !FStopAtBlockEnd || FFinal || Stop(TStop::stLimit);
}

void TMarkedInflater::Flush(const TSink& Sink) {
  if (FPos == FFlushed) return;
  const size_t MarkedEnd = std::clamp(FMarked ? FPos : FMarkedEnd, FFlushed, FPos);
  if (Sink) {
    if (MarkedEnd > FFlushed) Sink(FOut.get() + FFlushed, FMissing.get() + FFlushed, MarkedEnd - FFlushed);
    if (FPos > MarkedEnd) Sink(FOut.get() + MarkedEnd, nullptr, FPos - MarkedEnd);
  }
  FFlushed = FPos;
}
