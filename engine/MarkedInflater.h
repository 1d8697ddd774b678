#pragma once
// A deflate decoder for damaged data: raw deflate (method 8) or Deflate64
// (method 9) over compressed bytes that lie whole in memory. It begins at
// any bit, either where the stream begins or at a block header in mid-stream
// with a history it does not know. Bytes that a back-reference takes from
// that unknown history come out marked missing, and so do bytes copied later
// from missing ones; once a whole window of known bytes has come out, nothing
// missing can come any more. It stops at the first fault, at the final
// block's end, where the input runs out, or at a limit on the input read and
// the output made, and goes on from there when run again.
//
// Its memory is fixed: about 2.2 MiB of output buffer and missing marks, and
// three code tables. One object serves one thread; the input must stay
// unchanged from Begin to the last Run.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/HuffmanCode.h"
#include "engine/MatchRules.h"

class TMarkedInflater {
 public:
  // Receives decoded bytes in order, in pieces, all before Run returns.
  // Missing is null when every byte of the piece is known; else it holds 1
  // for each byte that is missing (whose value in Bytes is 0) and 0 for the
  // others.
  using TSink = std::function<void(const uint8_t* Bytes, const uint8_t* Missing, size_t Length)>;

  enum class TStop {
    stEnded,     // the final block ended; Bit() is just after its end code
    stFault,     // the bits are no deflate data; FaultBit() is where the bad part began
    stInputEnd,  // the input ran out inside the stream; Bit() is after the last whole symbol
    stLimit,     // the input or output limit was reached, between two symbols
  };

  // Throws std::bad_alloc.
  explicit TMarkedInflater(bool Deflate64);
  ~TMarkedInflater();
  TMarkedInflater(const TMarkedInflater&) = delete;
  TMarkedInflater& operator=(const TMarkedInflater&) = delete;

  // Begins decoding at bit Bit of Data's Size bytes (bit 0 is the lowest of
  // Data's first byte), where a block header must stand. With
  // UnknownHistory the stream began earlier and the window of output before
  // Bit is unknown; without, Bit is where the stream begins, and a distance
  // reaching before the first byte is a fault.
  void Begin(const uint8_t* Data, uint64_t Size, uint64_t Bit, bool UnknownHistory);
  // After a Begin with an unknown history: the last Length bytes (at most
  // 64 KiB) of that history are Bytes, those with Missing[i] set unknown
  // (Missing may be null: all known); the bytes before them stay unknown.
  void SetHistory(const uint8_t* Bytes, const uint8_t* Missing, size_t Length);

  // Decodes on until the stream stops or Bit() reaches BitLimit or
  // Produced() reaches OutputLimit (a match may pass it by up to one match's
  // length). Decoded bytes go to Sink, which may be empty.
  TStop Run(uint64_t BitLimit, uint64_t OutputLimit, const TSink& Sink);

  uint64_t Bit() const { return FBit; }
  uint64_t FaultBit() const { return FFaultBit; }
  uint64_t Produced() const { return FProduced; }
  // Where the block under way (or that last ended) began, and the output
  // made before it; how many blocks have ended since Begin.
  uint64_t BlockBit() const { return FBlockBit; }
  uint64_t BlockOutput() const { return FBlockOutput; }
  uint64_t BlocksEnded() const { return FBlocksEnded; }
  // No missing byte can come any more: the last window of output is known.
  bool AllKnown() const { return !FMarked; }

  // Begins decoding at bit Bit inside the block whose header stands at
  // HeaderBit, a symbol's start as far as the caller knows, with the codes
  // of that block and an unknown history. False when the header is no
  // header of a block of codes (a stored block's, or a broken one).
  bool BeginInBlock(const uint8_t* Data, uint64_t Size, uint64_t HeaderBit, uint64_t Bit);
  // Where the first block since Begin or Resume ended (the bit after its
  // end code or stored bytes), or kNever; with StopAtBlockEnd, Run stops
  // there (stLimit; stEnded after the final block).
  uint64_t FirstEndBit() const { return FFirstEndBit; }
  void StopAtBlockEnd(bool Stop) { FStopAtBlockEnd = Stop; }

  // The rules by which encoders choose matches (engine/MatchRules.h),
  // checked on the output since Begin: by default the longest rule is
  // counted alone; SetRules puts Rules in use, with a span of Span checks,
  // until the next Begin. Suspect: the start may lie in garbage.
  static constexpr uint64_t kNever = TMatchRules::kNever;
  void SetRules(unsigned Rules, uint32_t Span) { FRules.Start(Rules, Span); }
  void Suspect() { FRules.Suspect({FProduced, FBit, FBlockBit}); }
  const TMatchRules& Rules() const { return FRules; }
  // The sizes of the blocks of codes since Begin, counted in symbols with
  // the end code. Encoders that end a block when their buffer of symbols
  // fills make every block but the last of 2^k symbols, or of 4096·m + 1
  // (Info-ZIP's early ends): those are regular. A block that is not, among
  // many that are, is where hidden damage lies. Neither the final block nor
  // one begun inside counts; stored blocks do not either.
  struct TOddBlock {
    uint64_t HeaderBit = kNever, Output = 0;  // its header, and the output before it
    uint64_t EndBit = 0, EndOutput = 0;       // just after its end code, and the output by then
  };
  struct TBlockShapes {
    uint64_t Regular = 0, Odd = 0;
    TOddBlock FirstOdd;
  };
  const TBlockShapes& Shapes() const { return FShapes; }
  // With StopAtRestart, Run stops (stLimit) at the rules' restart once found.
  void StopAtRestart(bool Stop) { FStopAtRestart = Stop; }
  // With ForgetAtBreaks, each break of a rule before the restart makes all
  // output before it unknown, as an unknown history: bytes decoded from
  // garbage then cannot be copied on into what follows, where they would
  // break the rules themselves and hide where the garbage ends.
  void ForgetAtBreaks(bool Forget) { FForgetAtBreaks = Forget; }

 private:
  enum class TPhase { phHeader, phStored, phSymbols, phEnded };

  uint64_t PeekAt(uint64_t Bit) const;
  bool Stop(TStop Why);
  bool Fault(uint64_t At, uint64_t Reach);
  bool Header();
  // The last window of output holds no missing byte.
  bool WindowKnown() const { return static_cast<int64_t>(FProduced) - (FLastMissing + 1) >= static_cast<int64_t>(FWindow); }
  void Reset(uint64_t Bit, bool UnknownHistory);
  bool ReadTables(uint64_t& Cursor);
  bool Stored(uint64_t BitLimit, uint64_t OutputLimit);
  bool BlockEnded();
  bool Resume(uint64_t Bit);
  template <bool Marked>
  bool Symbols(uint64_t BitLimit, uint64_t OutputLimit, const TSink& Sink);
  template <bool Marked>
  bool CheckMatchEnd(uint64_t SymbolBit);
  template <bool Marked>
  bool CheckClosest(uint32_t Match, uint32_t Distance, uint64_t SymbolBit);
  bool Act(TMatchRules::TEvent Event);
  void Forget(const TSink& Sink);
  void MakeRoom(const TSink& Sink);
  void Flush(const TSink& Sink);

  const bool FDeflate64;
  const uint32_t FWindow;  // how far back a distance may reach

  const uint8_t* FData = nullptr;
  uint64_t FEndBit = 0;  // the input's length in bits
  uint64_t FBit = 0;
  uint64_t FFaultBit = 0;

  // Output: a history of 64 KiB, then room to decode into; flushed to the
  // sink and slid back when the room runs short. FMissing runs beside it
  // while missing bytes can still come.
  std::unique_ptr<uint8_t[]> FOut, FMissing;
  size_t FPos = 0;           // where the next byte goes
  size_t FFlushed = 0;       // bytes before this have gone to the sink
  size_t FSegmentStart = 0;  // bytes before this are the unknown history (when FHistory)
  size_t FMarkedEnd = 0;     // FMissing is valid before this once no longer FMarked
  uint64_t FProduced = 0;
  // The position of the last missing byte, counted as Produced() counts; the
  // history's bytes count back from -1.
  int64_t FLastMissing = -1;
  bool FHistory = false;
  bool FMarked = false;

  TPhase FPhase = TPhase::phEnded;
  TStop FStop = TStop::stEnded;
  bool FFinal = false;
  uint32_t FStoredLeft = 0;
  uint64_t FBlockBit = 0, FBlockOutput = 0, FBlocksEnded = 0;
  uint64_t FFirstEndBit = kNever;
  bool FStopAtBlockEnd = false;
  static constexpr uint64_t kUncounted = UINT64_MAX;
  uint64_t FBlockSymbols = kUncounted;  // of the block under way
  TBlockShapes FShapes;

  size_t FMatchEnd = 0;        // just after the last match shorter than the longest; 0: none pending
  uint32_t FMatchDistance = 0;
  TMatchRules FRules;
  bool FStopAtRestart = false;
  bool FForgetAtBreaks = false;
  bool FForgetPending = false;  // a break in the symbol under way: forget once it is done

  const THuffmanCode* FLiteral = nullptr;
  const THuffmanCode* FDistance = nullptr;
  std::unique_ptr<THuffmanCode> FDynamicLiteral, FDynamicDistance, FLengthCode;
};
