#include <gtest/gtest.h>

#include "engine/BlockSearch.h"
#include "engine/MarkedInflater.h"
#include "engine/PartialRecovery.h"
#include "tests/engine/CodecFixtures.h"
#include "tests/engine/DeflateBits.h"
#include "tests/engine/PartialFixtures.h"

namespace {

using TStop = TMarkedInflater::TStop;

const uint8_t* Raw(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }

// What a decoder hands its sink: the bytes, and which of them are missing.
struct TDecodedMarks {
  std::string Data;
  std::string Missing;  // '1' for a missing byte
};

TDecodedMarks Drain(TMarkedInflater& Inflater, TStop& Stop) {
  TDecodedMarks Out;
  Stop = Inflater.Run(UINT64_MAX, UINT64_MAX, [&](const uint8_t* B, const uint8_t* M, size_t L) {
    Out.Data.append(reinterpret_cast<const char*>(B), L);
    for (size_t I = 0; I < L; ++I) Out.Missing += M && M[I] ? '1' : '0';
  });
  return Out;
}

std::string Overwritten(std::string Stream, size_t At, size_t Length, uint32_t Seed) {
  Stream.replace(At, Length, Noise(Length, Seed));
  return Stream;
}

}  // namespace

// From the stream's start the decoder is a plain deflate decoder: zlib's
// streams of every kind decode to their source, ending in their last byte,
// and zlib keeps the longest-match rule and the rule of block sizes that
// damage is found by.
TEST(MarkedInflater, DecodesWhatZlibWrites) {
  const std::string Content = WordText(200000) + Noise(30000, 3) + std::string(70000, 'z');
  static const struct {
    int Level, Strategy;
  } kCases[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_FILTERED},
                {9, Z_DEFAULT_STRATEGY}, {9, Z_FIXED},            {6, Z_RLE}};
  TMarkedInflater Inflater(false);
  for (const auto& C : kCases) {
    SCOPED_TRACE("level " + std::to_string(C.Level) + ", strategy " + std::to_string(C.Strategy));
    const std::string Stream = Deflated(Content, C.Level, C.Strategy);
    Inflater.Begin(Raw(Stream), Stream.size(), 0, false);
    TStop Stop;
    const TDecodedMarks Out = Drain(Inflater, Stop);
    EXPECT_EQ(Stop, TStop::stEnded);
    EXPECT_EQ((Inflater.Bit() + 7) / 8, Stream.size());
    EXPECT_TRUE(Out.Data == Content);
    EXPECT_EQ(Out.Missing.find('1'), std::string::npos);
    EXPECT_EQ(Inflater.Rules().Breaks(TMatchRules::kLongest), 0u);
    EXPECT_EQ(Inflater.Shapes().Odd, 0u);
  }
}

// In mid-stream, after a sync flush, the history is unknown: bytes copied
// from it are missing (and zero), every other byte is the source's, and
// once a window of known bytes has come, all are known.
TEST(MarkedInflater, MarksBytesFromAnUnknownHistory) {
  // The tail repeats a passage of the head, then goes on in noise, which
  // refers to nothing.
  const std::string Head = WordText(100000, 5), Tail = Head.substr(20000, 50000) + Noise(100000, 6);
  // A sync flush ends the head's blocks on a byte, and keeps the history.
  const TFlushedStream Flushed = FlushedStream({{Head, Z_SYNC_FLUSH}, {Tail, Z_FINISH}});
  const std::string& Stream = Flushed.Stream;
  const size_t TailStart = Flushed.Ends[0];

  TMarkedInflater Inflater(false);
  Inflater.Begin(Raw(Stream), Stream.size(), TailStart * 8, true);
  TStop Stop;
  const TDecodedMarks Out = Drain(Inflater, Stop);
  EXPECT_EQ(Stop, TStop::stEnded);
  ASSERT_EQ(Out.Data.size(), Tail.size());
  size_t Missing = 0, LastMissing = 0;
  for (size_t I = 0; I < Tail.size(); ++I) {
    if (Out.Missing[I] == '1') {
      ++Missing, LastMissing = I;
      EXPECT_EQ(Out.Data[I], '\0') << I;
    } else {
      ASSERT_EQ(Out.Data[I], Tail[I]) << I;
    }
  }
  EXPECT_GT(Missing, 1000u);           // the repeated passage reaches back into the history
  EXPECT_LT(LastMissing, 50000u + 32768);  // and nothing missing comes once a window is known
  EXPECT_TRUE(Inflater.AllKnown());
}

// Deflate64's own codes, and deflate's refusal of them.
TEST(MarkedInflater, KnowsDeflate64) {
  const std::string Stream = TBitWriter()
                                 .Bits(1, 1).Bits(1, 2)
                                 .Fixed('a')
                                 .Fixed(285).Bits(65535, 16).Code(0, 5)  // 65538 bytes from distance 1
                                 .Fixed(257).Code(31, 5).Bits(16383, 14)  // 3 bytes from distance 65536
                                 .Fixed(256).Done();
  for (const bool Deflate64 : {true, false}) {
    SCOPED_TRACE(Deflate64 ? "Deflate64" : "deflate");
    TMarkedInflater Inflater(Deflate64);
    Inflater.Begin(Raw(Stream), Stream.size(), 0, false);
    TStop Stop;
    const TDecodedMarks Out = Drain(Inflater, Stop);
    EXPECT_EQ(Stop, Deflate64 ? TStop::stEnded : TStop::stFault);
    if (Deflate64) {
      EXPECT_TRUE(Out.Data == std::string(1 + 65538 + 3, 'a'));
    }
  }
}

// Each kind of damage, on real text and binaries of 1 MiB and more: what
// was before a cut comes back (99 %), most of an entry around a 1 KiB
// overwrite comes back (90 %), and no byte marked decoded is wrong beyond
// what the damaged compressed bytes decoded to.
TEST(PartialRecovery, HandsBackWhatTheDamageLeft) {
  const std::string Text = MachineText(size_t{3} << 20), Binary = MachineBinary(size_t{3} << 20);
  ASSERT_GE(Text.size(), size_t{1} << 20);
  ASSERT_GE(Binary.size(), size_t{1} << 20);
  for (const std::string* Source : {&Text, &Binary}) {
    const std::string Stream = Deflated(*Source, 6);
    const size_t N = Stream.size();
    static const struct {
      const char* What;
      double Cut;        // of the stream; 0: none
      double Overwrite;  // where 1 KiB is overwritten, of the stream; -1: none
    } kCases[] = {{"cut at 50 %", 0.5, -1}, {"cut at 90 %", 0.9, -1},
                  {"1 KiB overwritten at the start", 0, 0.002},
                  {"1 KiB overwritten in the middle", 0, 0.5},
                  {"1 KiB overwritten at the end", 0, 0.995}};
    for (const auto& C : kCases) {
      SCOPED_TRACE(std::string(Source == &Text ? "text, " : "binaries, ") + C.What);
      std::string Damaged = Stream;
      uint64_t Expected = Source->size(), Span = 0;
      size_t Available = N;
      if (C.Cut > 0) {
        Available = static_cast<size_t>(N * C.Cut);
        Expected = OutputBefore(Stream, Available * 8);
      } else {
        const size_t At = std::min(static_cast<size_t>(N * C.Overwrite), N - 1024);
        Damaged = Overwritten(Stream, At, 1024, 9);
        Span = OutputBefore(Stream, (At + 1024) * 8) - OutputBefore(Stream, At * 8);
      }
      TMemoryOutput Output;
      const TPartialResult R = RecoverDeflated(Damaged, *Source, Output, Available);
      const TScore S = Score(*Source, Output.Content, R.Map);
      EXPECT_EQ(R.Map.Size(), Source->size());
      EXPECT_FALSE(R.Proved);
      EXPECT_LE(S.Wrong, Span);
      if (C.Cut > 0) {
        EXPECT_GE(S.Right, Expected * 99 / 100);
        EXPECT_EQ(S.Decoded, S.Right);
      } else {
        // Everything up to the block that holds the damage comes back; how
        // much after it depends on the data (see bench/PartialBench.cpp).
        const size_t At = std::min(static_cast<size_t>(N * C.Overwrite), N - 1024);
        EXPECT_GE(S.Right, OutputBefore(Stream, At * 8) * 9 / 10) << "decoded " << S.Decoded << ", missing " << S.Missing;
      }
    }
  }
}

// An intact stream comes back proved and decoded whole, also from encoders
// that keep no match rule (zlib's levels 1 to 3 break the closest one).
TEST(PartialRecovery, HandsBackAnIntactStreamWhole) {
  const std::string Words = WordText(200000, 11);
  for (const int Level : {1, 3, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    const std::string Stream = Deflated(Words, Level);
    for (const bool SizeKnown : {true, false}) {
      TMemoryOutput Output;
      const TPartialResult R = RecoverDeflated(Stream, Words, Output, Stream.size(), SizeKnown);
      EXPECT_TRUE(R.Proved);
      EXPECT_EQ(R.Map.Count(TByteStatus::bsDecoded), Words.size());
      EXPECT_TRUE(Output.Content == Words);
    }
  }
}

// Small crafted cases, where every byte can be accounted for.
TEST(PartialRecovery, AccountsForEveryByteOfSmallCases) {
  const std::string Words = WordText(400000, 17);
  const std::string Stored = Deflated(Words, 0);  // stored blocks of at most 64 KiB
  const std::string Packed = Deflated(Words, 9);
  // The bytes of a stored block after its header, and its next header.
  const size_t SecondHeader = 5 + 65535;
  static const struct {
    const char* What;
    bool StoredStream;
    size_t At, Length;  // overwritten
    TPlacement Placement;
    uint64_t MinRight, MaxWrong;
  } kCases[] = {
      // Stored data copied through garbage: decoding sees no fault, the
      // CRC-32 fails, and the bytes are all there but unproved.
      {"inside a stored block", true, 1000, 1024, TPlacement::plFromStart, 400000 - 1024, 0},
      // A stored block's LEN and NLEN broken: the next block is found.
      {"a stored block's header", true, SecondHeader, 4, TPlacement::plFromEnd, 400000 - 65536 - 4096, 0},
      // The first block lost: its last block is found, its bytes taken from
      // the lost ones missing.
      {"packed, at its start", false, 0, 64, TPlacement::plFromEnd, 100, 0},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.What);
    const std::string& Stream = C.StoredStream ? Stored : Packed;
    const std::string Damaged = Overwritten(Stream, C.At, C.Length, 4);
    TMemoryOutput Output;
    const TPartialResult R = RecoverDeflated(Damaged, Words, Output, Damaged.size());
    const TScore S = Score(Words, Output.Content, R.Map);
    EXPECT_EQ(R.Placement, C.Placement);
    EXPECT_GE(S.Right, C.MinRight);
    EXPECT_LE(S.Wrong, C.MaxWrong);
    EXPECT_EQ(S.Decoded + S.Unproved + S.Missing, Words.size());
  }
}

// Wherever 1 KiB is overwritten, no byte marked decoded is wrong; also in
// data of already-compressed files, where the encoder's rules show little
// and garbage may decode on to the stream's end: there the rules' first
// break still tells the damaged block, and what follows it comes back at
// its place.
TEST(PartialRecovery, MarksNoWrongByteDecoded) {
  const std::string Compressed = MachineCompressed(size_t{2} << 20), Text = MachineText(size_t{2} << 20);
  for (const std::string* Source : {&Compressed, &Text}) {
    ASSERT_GE(Source->size(), size_t{1} << 20);
    const std::string Stream = Deflated(*Source, 6);
    for (const size_t PerMille : {28, 150, 350, 588, 742, 950}) {
      SCOPED_TRACE(std::string(Source == &Text ? "text" : "compressed files") + ", 1 KiB overwritten at " +
                   std::to_string(PerMille) + " ‰");
      const std::string Damaged = Overwritten(Stream, Stream.size() * PerMille / 1000, 1024, 1);
      TMemoryOutput Output;
      const TPartialResult R = RecoverDeflated(Damaged, *Source, Output, Damaged.size());
      const TScore S = Score(*Source, Output.Content, R.Map);
      EXPECT_EQ(S.Wrong, 0u);
      if (Source == &Compressed) {
        EXPECT_GE(S.Right, Source->size() * 95 / 100);
      }
    }
  }
}

// Decoding goes on right after the garbage, not only where the rules
// have held again for a while: much of the output just after the damage
// comes back, and none of it marked decoded is wrong.
TEST(PartialRecovery, GoesOnRightAfterTheGarbage) {
  const std::string Source = MachineBinary(size_t{1} << 20);
  const std::string Stream = Deflated(Source, 6);
  const size_t At = Stream.size() / 2;
  const std::string Damaged = Overwritten(Stream, At, 1024, 21);
  const uint64_t After = OutputBefore(Stream, (At + 1024) * 8);
  TMemoryOutput Output;
  const TPartialResult R = RecoverDeflated(Damaged, Source, Output, Damaged.size());
  uint64_t Right = 0;
  for (const TByteRange& Range : R.Map.Ranges())
    for (uint64_t P = std::max(Range.Position, After); P < std::min(Range.Position + Range.Length, After + 16384); ++P)
      Right += Range.Status != TByteStatus::bsMissing && Output.Content[P] == Source[P];
  EXPECT_GE(Right, 4096u) << "of 16 KiB";
  EXPECT_EQ(Score(Source, Output.Content, R.Map).Wrong, 0u);
}

// Damage that decodes without a fault and breaks no match rule: where one
// block alone breaks the rule of block sizes (zlib's hold 16384 symbols),
// the blocks after it are placed back from the entry's end, right, and
// everything is unproved, as the entry's CRC-32 fails.
TEST(PartialRecovery, PlacesWhatFollowsAnOddBlockFromTheEnd) {
  const std::string Text = MachineText(size_t{1} << 20);
  const std::string Head = Text.substr(0, 600000), Tail = Text.substr(600000);
  std::string Changed = Head;
  Changed.insert(Head.size() - 100, "seven!!");
  // A full flush ends the head in a block of its own size and forgets it,
  // so the tail's blocks are the same as in the intact stream.
  const std::string Damaged = FlushedStream({{Changed, Z_FULL_FLUSH}, {Tail, Z_FINISH}}).Stream;
  const std::string Source = Head + Tail;
  TMemoryOutput Output;
  const TPartialResult R = RecoverDeflated(Damaged, Source, Output, Damaged.size());
  const TScore S = Score(Source, Output.Content, R.Map);
  EXPECT_EQ(R.Placement, TPlacement::plFromEnd);
  EXPECT_EQ(S.Decoded, 0u);
  EXPECT_EQ(S.Missing, 0u);
  EXPECT_TRUE(Output.Content.substr(Head.size()) == Tail);
  EXPECT_TRUE(Output.Content.substr(0, Head.size() - 100) == Head.substr(0, Head.size() - 100));
}

// A part after a gap lies where its stated size puts it; without a stated
// size it follows the gap at an estimate, and says so.
TEST(PartialRecovery, PlacesThePartAfterAGap) {
  const std::string Text = MachineText(size_t{1} << 20);
  const std::string Stream = Deflated(Text, 6);
  const std::string Damaged = Overwritten(Stream, Stream.size() / 2, 2048, 12);
  const uint64_t Span = OutputBefore(Stream, (Stream.size() / 2 + 2048) * 8) - OutputBefore(Stream, Stream.size() / 2 * 8);
  for (const bool SizeKnown : {true, false}) {
    SCOPED_TRACE(SizeKnown ? "size known" : "size unknown");
    TMemoryOutput Output;
    const TPartialResult R = RecoverDeflated(Damaged, Text, Output, Damaged.size(), SizeKnown);
    const TScore S = Score(Text, Output.Content, R.Map);
    EXPECT_EQ(R.Placement, SizeKnown ? TPlacement::plFromEnd : TPlacement::plFromStart);
    if (SizeKnown) {
      EXPECT_LE(S.Wrong, Span);
    }
    EXPECT_GT(S.Decoded, Text.size() / 3);
  }
}

// Stored entries: every byte present, unproved when the CRC-32 fails,
// decoded up to a cut, missing after it.
TEST(PartialRecovery, MapsStoredData) {
  const std::string Content = WordText(100000, 29);
  static const struct {
    const char* What;
    size_t Available;
    bool Overwrite;
    std::vector<TByteRange> Expected;
  } kCases[] = {
      {"intact", 100000, false, {{0, 100000, TByteStatus::bsDecoded}}},
      {"overwritten", 100000, true, {{0, 100000, TByteStatus::bsUnproved}}},
      {"cut", 60000, false, {{0, 60000, TByteStatus::bsDecoded}, {60000, 40000, TByteStatus::bsMissing}}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.What);
    const std::string Data = C.Overwrite ? Overwritten(Content, 500, 1024, 3) : Content;
    TPartialSource In;
    In.Data = Raw(Data);
    In.Available = C.Available;
    In.Compressed = In.Uncompressed = Content.size();
    In.Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Content.data()), static_cast<uInt>(Content.size())));
    In.Method = 0;
    TMemoryOutput Output;
    const TPartialResult R = RecoverPartial(In, Output, [](uint64_t) { return true; });
    EXPECT_EQ(R.Map.Ranges(), C.Expected);
    EXPECT_EQ(R.Proved, !C.Overwrite && C.Available == Content.size());
    EXPECT_TRUE(Output.Content == Data.substr(0, C.Available));
  }
}

// Data that is no deflate stream at all costs the search work linear in
// the bits it tries, all of it charged; a charge that says stop, stops it.
TEST(PartialRecovery, SearchIsBoundedOnHostileData) {
  // A valid start, then noise, then zeros and a run of fixed-block headers
  // that each decode a little before failing.
  std::string Hostile = Deflated("start", 6).substr(0, 3) + Noise(200000, 77) + std::string(50000, '\0');
  for (int I = 0; I < 20000; ++I) Hostile += TBitWriter().Bits(0, 1).Bits(1, 2).Fixed('x').Fixed('y').Fixed(286).Done();
  TMarkedInflater Inflater(false);
  uint64_t Charged = 0;
  const TBlockSearchLimits Limits;
  const TBlockFound Found = FindBlockStart(Inflater, Raw(Hostile), Hostile.size(), true, 1, 1, Limits,
                                           [&](uint64_t Units) { return (Charged += Units), true; });
  EXPECT_FALSE(Found.Found && Found.Bit < 200000 * 8);
  EXPECT_LE(Charged, Limits.GapAllowance + Hostile.size() * 8 * Limits.PerBitTried + Limits.JudgeBits);

  uint64_t Allowed = 100000;
  const TBlockFound Stopped = FindBlockStart(Inflater, Raw(Hostile), Hostile.size(), true, 1, 1, Limits,
                                             [&](uint64_t Units) { return (Allowed -= std::min(Allowed, Units)) > 0; });
  EXPECT_TRUE(Stopped.Stopped);

  // Inside a block, a search past its own allowance finds nothing, and
  // recovery goes on; only the caller's charge stops it.
  const std::string Stream = Deflated(WordText(300000, 3), 6);
  TBlockSearchLimits Small;
  Small.InBlockAllowance = 1;
  const TBlockFound InBlock = FindInBlockStart(Inflater, Raw(Stream), Stream.size(), 0, 1000, TMarkedInflater::kNever,
                                               Small, [](uint64_t) { return true; });
  EXPECT_FALSE(InBlock.Found);
  EXPECT_FALSE(InBlock.Stopped);
  const TBlockFound NoWork = FindInBlockStart(Inflater, Raw(Stream), Stream.size(), 0, 1000, TMarkedInflater::kNever,
                                                Limits, [](uint64_t) { return false; });
  EXPECT_TRUE(NoWork.Stopped);

  // Through the whole recovery, too: the work limit ends it, the rest missing.
  TPartialSource In;
  In.Data = Raw(Hostile);
  In.Available = In.Compressed = Hostile.size();
  In.Uncompressed = 1 << 20;
  In.Method = 8;
  TMemoryOutput Output;
  uint64_t Left = 1 << 20;
  const TPartialResult R =
      RecoverPartial(In, Output, [&](uint64_t Units) { return (Left -= std::min(Left, Units)) > 0; });
  EXPECT_TRUE(R.Stopped);
  EXPECT_EQ(R.Map.Size(), uint64_t{1} << 20);
}
