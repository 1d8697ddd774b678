#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "engine/Deflate64Decoder.h"
#include "engine/MethodDecoders.h"
#include "tests/engine/CodecFixtures.h"
#include "tests/engine/DeflateBits.h"
#include "tests/support/ZipBuilder.h"

namespace {

using TStatus = TDecodeStatus;

}  // namespace

// Deflate64 differs from deflate only in length code 285 and distance codes
// 30 and 31, which zlib's streams of text without long repeats never use:
// those decode the same, in every kind of block zlib writes.
TEST(Deflate64, DecodesDeflateStreamsThatAvoidItsChanges) {
  const std::string Content = WordText(60000) + Incompressible(5000);
  static const struct {
    int Level, Strategy;
  } kCases[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_FILTERED},
                {9, Z_DEFAULT_STRATEGY}, {9, Z_FIXED},            {6, Z_HUFFMAN_ONLY}};
  TDeflate64Decoder Decoder;
  for (const auto& C : kCases) {
    for (const size_t Chunk : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE("level " + std::to_string(C.Level) + ", strategy " + std::to_string(C.Strategy) + ", chunks of " +
                   std::to_string(Chunk));
      const std::string Stream = Deflated(Content, C.Level, C.Strategy);
      const TDecoded Out = DecodeInChunks(Decoder, Stream + "PK", Chunk);
      EXPECT_EQ(Out.Result.Status, TStatus::isEnded);
      EXPECT_EQ(Out.Result.Consumed, Stream.size());
      EXPECT_TRUE(Out.Output == Content);
    }
  }
}

// Hand-made streams: what Deflate64 adds decodes, and each kind of fault is
// caught.
TEST(Deflate64, DecodesItsOwnCodesAndRefusesBrokenOnes) {
  const std::string LongRun(1 + 65538 + 3, 'a');
  const struct {
    const char* What;
    std::string Stream;
    TStatus Expected;
    std::string Content;
  } kCases[] = {
      {"length 65538 (code 285 and 16 bits), then distance 65536 (code 31)",
       TBitWriter()
           .Bits(1, 1).Bits(1, 2)                            // final, fixed
           .Fixed('a')
           .Fixed(285).Bits(65535, 16).Code(0, 5)            // 65538 bytes from distance 1
           .Fixed(257).Code(31, 5).Bits(16383, 14)           // 3 bytes from distance 65536
           .Fixed(256).Done(),
       TStatus::isEnded, LongRun},
      {"block type 3", TBitWriter().Bits(1, 1).Bits(3, 2).Done(), TStatus::isCorrupt, ""},
      {"stored length without its complement", std::string("\x01\x05\x00\x05\x00hello", 10), TStatus::isCorrupt, ""},
      {"distance before the first byte",
       TBitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(257).Code(1, 5).Fixed(256).Done(), TStatus::isCorrupt, ""},
      {"length symbol 286", TBitWriter().Bits(1, 1).Bits(1, 2).Fixed('a').Fixed(286).Done(), TStatus::isCorrupt, ""},
      {"over-subscribed code-length code",
       TBitWriter().Bits(1, 1).Bits(2, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4).Bits(0x49249249, 30).Bits(0x49249249, 27).Done(),
       TStatus::isCorrupt, ""},
      {"a stored block and the end", std::string("\x01\x05\x00\xFA\xFFhello", 10), TStatus::isEnded, "hello"},
  };
  TDeflate64Decoder Decoder;
  for (const auto& C : kCases) {
    for (const size_t Chunk : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(std::string(C.What) + ", chunks of " + std::to_string(Chunk));
      const TDecoded Out = DecodeInChunks(Decoder, C.Stream, Chunk);
      EXPECT_EQ(Out.Result.Status, C.Expected);
      if (C.Expected != TStatus::isEnded) continue;
      EXPECT_EQ(Out.Result.Consumed, C.Stream.size());
      EXPECT_TRUE(Out.Output == C.Content);
    }
  }
}

// 7-Zip's own verdict on Deflate64 entries with one damaged byte, against
// ours: the entry proves (ends at its stated size with its stated length
// and CRC) exactly when 7zz t passes it.
TEST(Deflate64, AgreesWith7ZipOnDamagedEntries) {
  TTempFolder Folder;
  WriteWhole(Folder / "tree/words.txt", WordText(200000) + std::string(70000, ' ') + WordText(30000, 5));
  ASSERT_TRUE(Shell("cd '" + Folder / "tree" + "' && 7zz a -tzip -mm=Deflate64 ../intact.zip words.txt >/dev/null"));
  const std::string Intact = ReadWhole(Folder / "intact.zip");
  const TArchivedEntry Entry = ArchivedEntries(Intact).at(0);
  ASSERT_EQ(Entry.Method, kMethodDeflate64);
  const size_t DataAt = Intact.find(Entry.Data);

  std::mt19937 Random(20);
  TDeflate64Decoder Decoder;
  int Agreed = 0, Proved = 0;
  for (int Round = 0; Round < 60; ++Round) {
    std::string Damaged = Intact;
    const size_t At = DataAt + Random() % Entry.Data.size();
    Damaged[At] = static_cast<char>(Damaged[At] ^ (1 + Random() % 255));
    WriteWhole(Folder / "damaged.zip", Damaged);
    const bool SevenZipPasses = Shell("7zz t '" + Folder / "damaged.zip" + "' >/dev/null 2>&1");

    TDecodeSetup Setup;
    Setup.MaxProduced = Entry.Uncompressed;
    const TDecodeResult R = DecodeInChunks(Decoder, Damaged.substr(DataAt, Entry.Data.size()), 0, Setup).Result;
    const bool WeProve = R.Status == TStatus::isEnded && R.Consumed == Entry.Data.size() &&
                         R.Produced == Entry.Uncompressed && R.Crc == Entry.Crc;
    EXPECT_EQ(WeProve, SevenZipPasses) << "byte " << At - DataAt << " of the data damaged: " << R.Status;
    Agreed += WeProve == SevenZipPasses;
    Proved += WeProve;
  }
  EXPECT_EQ(Agreed, 60);
  EXPECT_LT(Proved, 60);  // the damage was seen at all
}
