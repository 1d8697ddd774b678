#include "engine/Deflate64Decoder.h"

#include <algorithm>
#include <cstring>

#include "engine/DeflateFormat.h"

namespace {

// The window is a ring of twice the 64 KiB that a distance reaches, so that
// a step's output is one run of bytes that no back-reference of the same
// step overwrites.
constexpr size_t kWindowSize = size_t{1} << 17;
constexpr size_t kWindowMask = kWindowSize - 1;

// The fast path takes input 8 bytes at a time, up to 56 bits or more held:
// enough for a length and its extra bits (31), then again for a distance
// and its extra bits (29). It runs while two such loads stay inside the input.
constexpr size_t kFastInput = 16;
constexpr int kFastBitsWanted = 56;
constexpr int kMaxCodeBits = THuffmanCode::kMaxBits;
using DeflateFormat::kDistanceBase, DeflateFormat::kDistanceExtra, DeflateFormat::kDistanceSymbols;
using DeflateFormat::kEndOfBlock, DeflateFormat::kFirstLength, DeflateFormat::kLengthBase, DeflateFormat::kLengthCodeOrder;
using DeflateFormat::kLengthCodeSymbols, DeflateFormat::kLengthExtra, DeflateFormat::kLiteralSymbols;

}  // namespace

TDeflate64Decoder::TDeflate64Decoder()
    : FWindow(std::make_unique_for_overwrite<uint8_t[]>(kWindowSize)),
      FLiteralCode(std::make_unique<THuffmanCode>()),
      FDistanceCode(std::make_unique<THuffmanCode>()),
      FLengthCode(std::make_unique<THuffmanCode>()) {}

TDeflate64Decoder::~TDeflate64Decoder() = default;

void TDeflate64Decoder::Begin(const TDecodeSetup&) {
  FBits = 0;
  FBitCount = 0;
  FPos = 0;
  FTotal = 0;
  FState = TState::sBlockHeader;
  FCorrupt = false;
}

TMethodDecoder::TStep TDeflate64Decoder::Step(const uint8_t* In, size_t InLength, bool) {
  FIn = In;
  FInLength = InLength;
  FInPos = 0;
  if (FPos == kWindowSize) FPos = 0;
  FStepStart = FPos;
  TState Next = FState;
  while (Decode(Next)) FState = Next;
  FState = Next;

  TStep Step;
  Step.Taken = FInPos;
  Step.Output = FWindow.get() + FStepStart;
  Step.Produced = FPos - FStepStart;
  if (FCorrupt) Step.End = TStepEnd::seCorrupt;
  else if (FState == TState::sEnded) Step.End = TStepEnd::seEnded;
  return Step;
}

// Makes Bits bits available, taking whole bytes from the input as needed.
bool TDeflate64Decoder::Need(int Bits) {
  while (FBitCount < Bits) {
    if (FInPos == FInLength) return false;
    FBits |= uint64_t{FIn[FInPos++]} << FBitCount;
    FBitCount += 8;
  }
  return true;
}

uint32_t TDeflate64Decoder::Take(int Bits) {
  const uint32_t Value = static_cast<uint32_t>(FBits & ((uint64_t{1} << Bits) - 1));
  FBits >>= Bits;
  FBitCount -= Bits;
  return Value;
}

// The symbol whose code the next bits hold, without using them.
TDeflate64Decoder::TPeek TDeflate64Decoder::Peek(const THuffmanCode& Code, int& Symbol, int& Length) const {
  const uint16_t Entry = Code.Fast[FBits & THuffmanCode::kFastMask];
  if (Entry != 0) {
    Length = Entry & 0xF;
    Symbol = Entry >> 4;
    return Length <= FBitCount ? TPeek::pkFound : TPeek::pkMore;
  }
  Symbol = Code.Long(FBits, std::min(FBitCount, kMaxCodeBits), Length);
  if (Symbol >= 0) return TPeek::pkFound;
  return FBitCount >= kMaxCodeBits ? TPeek::pkInvalid : TPeek::pkMore;
}

// One move of the decoder from the state in Next. Returns false when it
// cannot move (no input, no room, a fault, or the end).
bool TDeflate64Decoder::Decode(TState& Next) {
  auto Fault = [this] {
    FCorrupt = true;
    return false;
  };
  int Symbol = 0, Length = 0;
  switch (Next) {
    case TState::sBlockHeader: {
      if (!Need(3)) return false;
      FFinalBlock = Take(1);
      const uint32_t Type = Take(2);
      if (Type == 0) {
        Take(FBitCount);  // a stored block starts at the next byte
        Next = TState::sStoredLengths;
      } else if (Type == 1) {
        DeflateFormat::FixedLengths(FLengths);
        FLiteralCount = kLiteralSymbols;
        FDistanceCount = kDistanceSymbols;
        if (!BuildTables()) return Fault();
        Next = TState::sSymbol;
      } else if (Type == 2) {
        Next = TState::sTableCounts;
      } else {
        return Fault();
      }
      return true;
    }
    case TState::sStoredLengths: {
      if (!Need(32)) return false;
      const uint32_t Stored = Take(16), Complement = Take(16);
      if (Stored != (~Complement & 0xFFFF)) return Fault();
      FRemaining = Stored;
      Next = TState::sStoredCopy;
      return true;
    }
    case TState::sStoredCopy: {
      if (FRemaining == 0) {
        EndBlock();
        Next = FState;
        return true;
      }
      const size_t Count = std::min({size_t{FRemaining}, FInLength - FInPos, kWindowSize - FPos});
      if (Count == 0) return false;
      std::memcpy(FWindow.get() + FPos, FIn + FInPos, Count);
      FPos += Count;
      FInPos += Count;
      FTotal += Count;
      FRemaining -= static_cast<uint32_t>(Count);
      return true;
    }
    case TState::sTableCounts: {
      if (!Need(14)) return false;
      FLiteralCount = static_cast<int>(Take(5)) + 257;
      FDistanceCount = static_cast<int>(Take(5)) + 1;
      FLengthCodeCount = static_cast<int>(Take(4)) + 4;
      std::fill(std::begin(FLengthCodeLengths), std::end(FLengthCodeLengths), 0);
      FIndex = 0;
      Next = TState::sLengthCodes;
      return true;
    }
    case TState::sLengthCodes: {
      for (; FIndex < FLengthCodeCount; ++FIndex) {
        if (!Need(3)) return false;
        FLengthCodeLengths[kLengthCodeOrder[FIndex]] = static_cast<uint8_t>(Take(3));
      }
      if (FLengthCode->Build(FLengthCodeLengths, kLengthCodeSymbols) != 0) return Fault();  // must be complete
      FIndex = 0;
      Next = TState::sCodeLengths;
      return true;
    }
    case TState::sCodeLengths: {
      if (!ReadCodeLengths()) return false;
      if (FLengths[kEndOfBlock] == 0 || !BuildTables()) return Fault();  // a block must be able to end
      Next = TState::sSymbol;
      return true;
    }
    case TState::sSymbol: {
      if (FInLength - FInPos >= kFastInput && FPos < kWindowSize) return DecodeFast(Next);
      for (;;) {
        const TPeek Found = Peek(*FLiteralCode, Symbol, Length);
        if (Found == TPeek::pkInvalid) return Fault();
        if (Found == TPeek::pkMore) {
          if (!Need(FBitCount + 1)) return false;
          continue;
        }
        if (Symbol < kEndOfBlock) {
          if (FPos == kWindowSize) return false;
          Take(Length);
          FWindow[FPos++] = static_cast<uint8_t>(Symbol);
          ++FTotal;
          continue;
        }
        if (Symbol == kEndOfBlock) {
          Take(Length);
          EndBlock();
          Next = FState;
          return true;
        }
        const int Code = Symbol - kFirstLength;
        if (Code >= static_cast<int>(std::size(kLengthBase))) return Fault();  // 286 and 287 are not used
        if (!Need(Length + kLengthExtra[Code])) return false;
        Take(Length);
        FRemaining = kLengthBase[Code] + Take(kLengthExtra[Code]);
        Next = TState::sDistance;
        return true;
      }
    }
    case TState::sDistance: {
      TPeek Found;
      while ((Found = Peek(*FDistanceCode, Symbol, Length)) == TPeek::pkMore)
        if (!Need(FBitCount + 1)) return false;
      if (Found == TPeek::pkInvalid) return Fault();
      if (!Need(Length + kDistanceExtra[Symbol])) return false;
      Take(Length);
      FDistance = kDistanceBase[Symbol] + Take(kDistanceExtra[Symbol]);
      if (FDistance > FTotal) return Fault();  // before the first byte
      Next = TState::sCopy;
      return true;
    }
    case TState::sCopy: {
      const size_t Count = std::min(size_t{FRemaining}, kWindowSize - FPos);
      if (Count == 0) return false;
      const size_t From = (FPos - FDistance) & kWindowMask;
      if (FDistance >= Count && From + Count <= kWindowSize) {
        std::memcpy(FWindow.get() + FPos, FWindow.get() + From, Count);  // apart: see kWindowSize
      } else {
        for (size_t I = 0; I < Count; ++I) FWindow[FPos + I] = FWindow[(From + I) & kWindowMask];
      }
      FPos += Count;
      FTotal += Count;
      FRemaining -= static_cast<uint32_t>(Count);
      if (FRemaining == 0) Next = TState::sSymbol;
      return true;
    }
    case TState::sEnded: return false;
  }
  return false;
}

// The common case, while a whole group of input bytes and some room are
// left: bits are taken 8 bytes at a time with no checks of their count, and
// the whole bytes not used are given back when it stops, so the invariant
// (fewer than 8 bits held between moves) stands. Returns false on a fault.
bool TDeflate64Decoder::DecodeFast(TState& Next) {
  const THuffmanCode& Literals = *FLiteralCode;
  const THuffmanCode& Distances = *FDistanceCode;
  uint8_t* const Window = FWindow.get();
  // Locals, which stores into the window cannot alias.
  uint64_t Bits = FBits;
  int Count = FBitCount;
  size_t InPos = FInPos, Pos = FPos;
  uint64_t Total = FTotal;
  auto Refill = [&] {
    uint64_t Word = 0;
    std::memcpy(&Word, FIn + InPos, sizeof Word);  // little-endian: the next bytes' bits go on top
    Bits |= Word << Count;
    InPos += static_cast<size_t>(63 - Count) >> 3;
    Count |= kFastBitsWanted;
  };
  auto Decode = [](const THuffmanCode& Code, uint64_t Bits, int& Length) {
    const uint16_t Entry = Code.Fast[Bits & THuffmanCode::kFastMask];
    if (Entry != 0) {
      Length = Entry & 0xF;
      return Entry >> 4;
    }
    return Code.Long(Bits, kMaxCodeBits, Length);
  };
  bool Faulty = false;
  while (FInLength - InPos >= kFastInput && Pos < kWindowSize) {
    Refill();
    int Length = 0;
    const int Symbol = Decode(Literals, Bits, Length);
    if (Symbol < 0) {
      Faulty = true;
      break;
    }
    Bits >>= Length;
    Count -= Length;
    if (Symbol < kEndOfBlock) {
      Window[Pos++] = static_cast<uint8_t>(Symbol);
      ++Total;
      continue;
    }
    if (Symbol == kEndOfBlock) {
      EndBlock();
      Next = FState;
      break;
    }
    const int Code = Symbol - kFirstLength;
    if (Code >= static_cast<int>(std::size(kLengthBase))) {
      Faulty = true;
      break;
    }
    const int LengthExtra = kLengthExtra[Code];
    uint32_t Match = kLengthBase[Code] + static_cast<uint32_t>(Bits & ((uint64_t{1} << LengthExtra) - 1));
    Bits >>= LengthExtra;
    Count -= LengthExtra;
    if (Count < kMaxCodeBits + 14) Refill();  // a distance and its extra bits
    const int DistanceSymbol = Decode(Distances, Bits, Length);
    if (DistanceSymbol < 0) {
      Faulty = true;
      break;
    }
    Bits >>= Length;
    Count -= Length;
    const int DistanceExtra = kDistanceExtra[DistanceSymbol];
    const uint32_t Distance = kDistanceBase[DistanceSymbol] + static_cast<uint32_t>(Bits & ((uint64_t{1} << DistanceExtra) - 1));
    Bits >>= DistanceExtra;
    Count -= DistanceExtra;
    if (Distance > Total) {
      Faulty = true;
      break;
    }
    // As much of the match as there is room for; the rest is copied by
    // the moves after.
    const size_t Now = std::min<size_t>(Match, kWindowSize - Pos);
    const size_t From = (Pos - Distance) & kWindowMask;
    if (Distance >= Now && From + Now <= kWindowSize) {
      std::memcpy(Window + Pos, Window + From, Now);
    } else {
      for (size_t I = 0; I < Now; ++I) Window[Pos + I] = Window[(From + I) & kWindowMask];
    }
    Pos += Now;
    Total += Now;
    Match -= static_cast<uint32_t>(Now);
    if (Match > 0) {
      FRemaining = Match;
      FDistance = Distance;
      Next = TState::sCopy;
      break;
    }
  }
  // Whole bytes held are given back; the bits above those held were read
  // ahead and go too.
  InPos -= static_cast<size_t>(Count >> 3);
  Count &= 7;
  FBits = Bits & ((uint64_t{1} << Count) - 1);
  FBitCount = Count;
  FInPos = InPos;
  FPos = Pos;
  FTotal = Total;
  if (Faulty) FCorrupt = true;
  return !Faulty;
}

// The literal/length and distance code lengths, run-length coded by the
// code-length code. Returns false when more input is wanted or on a fault.
bool TDeflate64Decoder::ReadCodeLengths() {
  const int Total = FLiteralCount + FDistanceCount;
  while (FIndex < Total) {
    int Symbol = 0, Length = 0;
    const TPeek Found = Peek(*FLengthCode, Symbol, Length);
    if (Found == TPeek::pkInvalid) {
      FCorrupt = true;
      return false;
    }
    if (Found == TPeek::pkMore) {
      if (!Need(FBitCount + 1)) return false;
      continue;
    }
    if (Symbol < 16) {
      Take(Length);
      FLengths[FIndex++] = static_cast<uint8_t>(Symbol);
      continue;
    }
    // 16: the last length again, 3 to 6 times; 17: 3 to 10 zeros; 18: 11 to 138 zeros.
    const int Extra = Symbol == 16 ? 2 : Symbol == 17 ? 3 : 7;
    if (!Need(Length + Extra)) return false;
    Take(Length);
    const int Repeat = static_cast<int>(Take(Extra)) + (Symbol == 18 ? 11 : 3);
    if ((Symbol == 16 && FIndex == 0) || FIndex + Repeat > Total) {
      FCorrupt = true;
      return false;
    }
    const uint8_t Value = Symbol == 16 ? FLengths[FIndex - 1] : 0;
    std::fill_n(FLengths + FIndex, Repeat, Value);
    FIndex += Repeat;
  }
  return true;
}

bool TDeflate64Decoder::BuildTables() {
  const int LiteralLeft = FLiteralCode->Build(FLengths, FLiteralCount);
  if (!FLiteralCode->Usable(LiteralLeft, FLiteralCount)) return false;
  const int DistanceLeft = FDistanceCode->Build(FLengths + FLiteralCount, FDistanceCount);
  // A block of literals alone may have no distance code at all.
  return FDistanceCode->Usable(DistanceLeft, FDistanceCount) || FDistanceCode->Unused == FDistanceCount;
}

void TDeflate64Decoder::EndBlock() { FState = FFinalBlock ? TState::sEnded : TState::sBlockHeader; }
