#include <gtest/gtest.h>

#include <set>

#include "engine/MethodDecoders.h"
#include "tests/engine/CodecFixtures.h"
#include "tests/engine/DeflateBits.h"
#include "tests/engine/StreamWriters.h"

namespace {

using TStatus = TDecodeStatus;

// A stream of one method and what it decodes to.
struct TSample {
  std::string What;
  uint16_t Method;
  std::string Stream;
  std::string Content;
  uint16_t Flags = 0;  // the entry's general purpose flags (LZMA's end marker)
};

// One stream of each method, from the libraries' writers, over a text that
// spans several blocks and windows.
std::vector<TSample> LibrarySamples(const std::string& Content) {
  return {
      {"deflate", kMethodDeflated, Deflated(Content, 9), Content},
      {"bzip2", kMethodBzip2, Bzip2ed(Content, 1), Content},  // 100 kB blocks: several of them
      {"lzma", kMethodLzma, ZipLzma(Content, true), Content, 0x0002},
      {"xz", kMethodXz, Xzed(Content), Content},
      {"xz, sha-256 check", kMethodXz, Xzed(Content, 1, LZMA_CHECK_SHA256), Content},
      {"zstd", kMethodZstd, Zstded(Content), Content},
      {"zstd --ultra -22", kMethodZstd, Zstded(Content, 22), Content},
  };
}

TDecodeSetup Stated(const TSample& S) {
  TDecodeSetup Setup;
  Setup.StatedLength = S.Content.size();
  Setup.GeneralFlags = S.Flags;
  return Setup;
}

const uint8_t* BytesOf(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }

// The stream with the dictionary size in its LZMA properties replaced.
std::string WithDictionary(std::string Stream, uint32_t Dictionary) {
  for (int I = 0; I < 4; ++I) Stream[5 + I] = static_cast<char>(Dictionary >> (8 * I));
  return Stream;
}

}  // namespace

// Every entry of every real archive decodes to its file, whole and in
// chunks of any size, with the stream's exact length; one decoder per
// method serves all entries in turn.
TEST(MethodDecoders, DecodeWhatRealWritersWrite) {
  const char* const kWriters[] = {"7zz deflate", "7zz deflate64", "7zz bzip2",   "7zz lzma",
                                  "zip",         "python bzip2",  "python lzma"};
  std::map<uint16_t, std::unique_ptr<TStreamDecoder>> Decoders;
  std::set<uint16_t> Methods;
  for (const char* Writer : kWriters) {
    for (const TArchivedEntry& Entry : ArchivedEntries(RealArchive(Writer))) {
      auto& Decoder = Decoders[Entry.Method];
      if (!Decoder) Decoder = MakeMethodDecoder(Entry.Method);
      ASSERT_TRUE(Decoder) << Writer << " method " << Entry.Method;
      Methods.insert(Entry.Method);
      for (const size_t Chunk : kChunkSizes) {
        SCOPED_TRACE(std::string(Writer) + ", " + Entry.Name + ", chunks of " + std::to_string(Chunk));
        TDecodeSetup Setup;
        Setup.StatedLength = Entry.Uncompressed;
        Setup.GeneralFlags = Entry.Flags;
        const TDecoded Out = DecodeInChunks(*Decoder, Entry.Data, Chunk, Setup);
        EXPECT_EQ(Out.Result.Status, TStatus::isEnded);
        EXPECT_EQ(Out.Result.Consumed, Entry.Data.size());
        EXPECT_EQ(Out.Taken, Entry.Data.size());
        EXPECT_EQ(Out.Result.Produced, Entry.Uncompressed);
        EXPECT_EQ(Out.Result.Crc, Entry.Crc);
        EXPECT_TRUE(Out.Output == SampleContent(Entry.Name));
      }
    }
  }
  // Each writer used its method for some entry, and stored others.
  EXPECT_EQ(Methods, (std::set<uint16_t>{kMethodStored, kMethodDeflated, kMethodDeflate64, kMethodBzip2, kMethodLzma}));
}

TEST(MethodDecoders, NoneForMethodsWithoutADecoder) {
  const auto Entries = ArchivedEntries(RealArchive("7zz ppmd"));
  ASSERT_TRUE(std::any_of(Entries.begin(), Entries.end(), [](const auto& E) { return E.Method == 98; }));
  for (const uint16_t Method : {1, 6, 10, 19, 97, 98, 99}) EXPECT_FALSE(MakeMethodDecoder(Method)) << Method;
}

// The streams that know their own end stop there, whatever follows them and
// however the input is cut: a deferred entry finds its end this way.
TEST(MethodDecoders, EndWhereTheStreamEnds) {
  const std::string Trailer = std::string("PK\x07\x08", 4) + Incompressible(40);
  for (const std::string& Content : {std::string(), std::string("a"), WordText(150000)}) {
    for (TSample& S : LibrarySamples(Content)) {
      S.Stream += Trailer;
      const auto Decoder = MakeMethodDecoder(S.Method);
      for (const size_t Chunk : kChunkSizes) {
        SCOPED_TRACE(S.What + " of " + std::to_string(Content.size()) + " bytes, chunks of " + std::to_string(Chunk));
        TDecodeSetup Setup;
        Setup.GeneralFlags = S.Flags;  // sizes deferred: nothing stated
        const TDecoded Out = DecodeInChunks(*Decoder, S.Stream, Chunk, Setup);
        EXPECT_EQ(Out.Result.Status, TStatus::isEnded);
        EXPECT_EQ(Out.Result.Consumed, S.Stream.size() - Trailer.size());
        EXPECT_EQ(Out.Taken, Out.Result.Consumed);
        EXPECT_EQ(Out.Result.Produced, Content.size());
        EXPECT_EQ(Out.Result.Crc, Crc32Of(Content));
        EXPECT_TRUE(Out.Output == Content);
      }
    }
  }
}

// No prefix of a stream ends; each is unended or corrupt, and what was
// read and decoded is still counted.
TEST(MethodDecoders, ShortenedStreamsNeverEnd) {
  for (const TSample& S : LibrarySamples(WordText(20000))) {
    const auto Decoder = MakeMethodDecoder(S.Method);
    for (size_t Length = 0; Length < S.Stream.size(); ++Length) {
      const TDecodeResult R = DecodeWhole(*Decoder, BytesOf(S.Stream), Length, Stated(S));
      ASSERT_TRUE(R.Status == TStatus::isUnended || R.Status == TStatus::isCorrupt)
          << S.What << " cut to " << Length << ": " << R.Status;
      ASSERT_LE(R.Consumed, Length);
      ASSERT_LE(R.Produced, S.Content.size());
    }
  }
}

// A damaged byte anywhere never yields the stated CRC and length: the
// decoder fails, or its output gives the damage away. (The LZMA header's
// first two bytes, the SDK's version, are read by nobody.)
TEST(MethodDecoders, DamagedStreamsNeverProve) {
  const std::string Content = WordText(60000);
  for (const TSample& S : LibrarySamples(Content)) {
    const auto Decoder = MakeMethodDecoder(S.Method);
    const size_t First = S.Method == kMethodLzma ? 2 : 0;
    const size_t Every = std::max<size_t>(1, S.Stream.size() / 700);
    for (size_t At = First; At < S.Stream.size(); At += Every) {
      std::string Damaged = S.Stream;
      Damaged[At] = static_cast<char>(Damaged[At] ^ 0xFF);
      const TDecodeResult R = DecodeWhole(*Decoder, BytesOf(Damaged), Damaged.size(), Stated(S));
      const bool Proves = R.Status == TStatus::isEnded && R.Consumed == Damaged.size() &&
                          R.Produced == Content.size() && R.Crc == Crc32Of(Content);
      ASSERT_FALSE(Proves) << S.What << " damaged at " << At;
    }
  }
}

// The limit on output stops every decoder with its counts; the sink never
// receives more than the limit; a set cancel flag stops it at once.
TEST(MethodDecoders, StopAtTheLimitAndOnCancel) {
  const std::string Content = WordText(200000);
  for (const TSample& S : LibrarySamples(Content)) {
    SCOPED_TRACE(S.What);
    const auto Decoder = MakeMethodDecoder(S.Method);
    TDecodeSetup Setup = Stated(S);
    Setup.MaxProduced = Content.size() - 1;
    const TDecoded Short = DecodeInChunks(*Decoder, S.Stream, 4096, Setup);
    EXPECT_EQ(Short.Result.Status, TStatus::isTooLong);
    EXPECT_GE(Short.Result.Produced, Content.size());
    EXPECT_GT(Short.Result.Consumed, 0u);
    EXPECT_TRUE(Short.Output == Content.substr(0, Content.size() - 1));

    Setup.MaxProduced = Content.size();
    EXPECT_EQ(DecodeInChunks(*Decoder, S.Stream, 4096, Setup).Result.Status, TStatus::isEnded);

    const std::atomic<bool> Cancel{true};
    Setup.Cancel = &Cancel;
    const TDecoded Cancelled = DecodeInChunks(*Decoder, S.Stream, 0, Setup);
    EXPECT_EQ(Cancelled.Result.Status, TStatus::isCancelled);
    EXPECT_EQ(Cancelled.Result.Produced, 0u);
  }
}

// LZMA data without its end marker (flag bit 1 clear) ends after the stated
// length, and cannot be decoded without it; with the marker it ends there.
// A marker that the flag denies fails the stream.
TEST(MethodDecoders, LzmaEndsByItsMarkerOrItsStatedLength) {
  const std::string Content = WordText(50000);
  const auto Decoder = MakeMethodDecoder(kMethodLzma);
  static const struct {
    const char* What;
    bool Marker;
    uint16_t Flags;
    uint64_t Stated;
    TStatus Expected;
  } kCases[] = {
      {"marker, flagged, length stated", true, 0x0002, 50000, TStatus::isEnded},
      {"marker, flagged, length deferred", true, 0x0002, kUnknownLength, TStatus::isEnded},
      {"marker, not flagged, length stated", true, 0, 50000, TStatus::isCorrupt},
      {"no marker, length stated", false, 0, 50000, TStatus::isEnded},
      {"no marker, length deferred", false, 0, kUnknownLength, TStatus::isUnended},
      {"no marker, length stated too short", false, 0, 49999, TStatus::isCorrupt},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.What);
    const std::string Stream = ZipLzma(Content, C.Marker);
    TDecodeSetup Setup;
    Setup.GeneralFlags = C.Flags;
    Setup.StatedLength = C.Stated;
    for (const size_t Chunk : {size_t{0}, size_t{1}}) {
      const TDecoded Out = DecodeInChunks(*Decoder, Stream, Chunk, Setup);
      EXPECT_EQ(Out.Result.Status, C.Expected);
      if (C.Expected != TStatus::isEnded) continue;
      EXPECT_EQ(Out.Result.Consumed, Stream.size());
      EXPECT_EQ(Out.Result.Crc, Crc32Of(Content));
    }
  }
}

// Headers that ask for a huge window are refused before it is allocated;
// the strongest settings of real archivers fit the default limit.
TEST(MethodDecoders, WindowsAreCappedWhateverTheHeaderClaims) {
  const std::string Content = WordText(30000);
  const std::string Lzma = ZipLzma(Content, true);
  static const uint32_t kMiB = 1 << 20;
  const struct {
    const char* What;
    uint16_t Method;
    std::string Stream;
    uint64_t MaxWindow;
    TStatus Expected;
  } kCases[] = {
      {"lzma, 4 GiB dictionary", kMethodLzma, WithDictionary(Lzma, 0xFFFFFFFF), kDefaultMaxWindow, TStatus::isOverMemory},
      {"lzma, 64 MiB dictionary (7-Zip -mx9)", kMethodLzma, WithDictionary(Lzma, 64 * kMiB), kDefaultMaxWindow, TStatus::isEnded},
      {"lzma, 8 MiB dictionary, 1 MiB allowed", kMethodLzma, WithDictionary(Lzma, 8 * kMiB), kMiB, TStatus::isOverMemory},
      {"xz, 4 GiB dictionary", kMethodXz, XzWithDictionary(Xzed(Content), 40), kDefaultMaxWindow, TStatus::isOverMemory},
      {"xz -9 (64 MiB)", kMethodXz, XzWithDictionary(Xzed(Content), 28), kDefaultMaxWindow, TStatus::isEnded},
      {"xz -9, 8 MiB allowed", kMethodXz, XzWithDictionary(Xzed(Content), 28), 8 * kMiB, TStatus::isOverMemory},
      {"zstd, 2 GiB window", kMethodZstd, ZstdFrameWithWindow(31, Content), kDefaultMaxWindow, TStatus::isOverMemory},
      {"zstd, 128 MiB window (--ultra -22)", kMethodZstd, ZstdFrameWithWindow(27, Content), kDefaultMaxWindow, TStatus::isEnded},
      {"zstd, 128 MiB window, 64 MiB allowed", kMethodZstd, ZstdFrameWithWindow(27, Content), 64 * kMiB, TStatus::isOverMemory},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.What);
    const auto Decoder = MakeMethodDecoder(C.Method);
    TDecodeSetup Setup;
    Setup.GeneralFlags = 0x0002;
    Setup.MaxWindow = C.MaxWindow;
    const TDecoded Out = DecodeInChunks(*Decoder, C.Stream, 0, Setup);
    EXPECT_EQ(Out.Result.Status, C.Expected);
    if (C.Expected == TStatus::isEnded) {
      EXPECT_TRUE(Out.Output == Content);
    }
  }
}

// Stored data ends where its input does, passed on unchanged.
TEST(MethodDecoders, StoredDataEndsWithItsInput) {
  const std::string Content = Incompressible(3 << 20);
  const auto Decoder = MakeMethodDecoder(kMethodStored);
  for (const size_t Chunk : {size_t{0}, size_t{1000}}) {
    const TDecoded Out = DecodeInChunks(*Decoder, Content, Chunk);
    EXPECT_EQ(Out.Result.Status, TStatus::isEnded);
    EXPECT_EQ(Out.Result.Consumed, Content.size());
    EXPECT_EQ(Out.Result.Crc, Crc32Of(Content));
    EXPECT_TRUE(Out.Output == Content);
  }
}

// What is decoded before a fault reaches the sink only where it is the
// stream's own: ISA-L copies a back-reference before it finds it invalid.
TEST(MethodDecoders, NothingBeyondAFaultReachesTheSink) {
  const std::string Text = "line 0 of the seed";
  TBitWriter Writer;
  Writer.Bits(1, 1).Bits(1, 2);  // final, fixed
  for (const char C : Text) Writer.Fixed(static_cast<uint8_t>(C));
  Writer.Fixed(284).Bits(30, 5).Code(29, 5).Bits(8000, 13);  // 257 bytes from 32769 back: before the first
  for (int I = 0; I < 200; ++I) Writer.Fixed('x');
  const std::string Stream = Writer.Fixed(256).Done();
  for (const uint16_t Method : {kMethodDeflated, kMethodDeflate64}) {
    const auto Decoder = MakeMethodDecoder(Method);
    for (const size_t Chunk : kChunkSizes) {
      SCOPED_TRACE("method " + std::to_string(Method) + ", chunks of " + std::to_string(Chunk));
      const TDecoded Out = DecodeInChunks(*Decoder, Stream, Chunk);
      EXPECT_EQ(Out.Result.Status, TStatus::isCorrupt);
      EXPECT_TRUE(Text.starts_with(Out.Output)) << Out.Output;
    }
  }
}

// Frames of zstd's drafts before 1.0, which libzstd could decode, are no
// ZIP entry's data.
TEST(MethodDecoders, ZstdDraftFramesAreRefused) {
  std::string Frame = Zstded("draft");
  Frame[0] = '\x25';  // the magic number of draft 0.5
  const auto Decoder = MakeMethodDecoder(kMethodZstd);
  for (const size_t Chunk : {size_t{0}, size_t{1}})
    EXPECT_EQ(DecodeInChunks(*Decoder, Frame, Chunk).Result.Status, TStatus::isCorrupt);
}

// The tests' writer of xz and zstd entries makes what real readers take:
// 7zz tests its archive, bsdtar extracts each entry, and our decoders agree.
TEST(MethodDecoders, XzAndZstdEntriesOfTheTestsWriterAreReadByRealReaders) {
  TTempFolder Folder;
  std::vector<TPackedEntry> Entries;
  for (const auto& [Name, Content] : SampleContents()) {
    // 7zz stops an empty xz stream before its index and calls the rest
    // surplus data.
    if (!Content.empty()) Entries.push_back({"xz/" + Name, kMethodXz, Xzed(Content), Content});
    Entries.push_back({"zstd/" + Name, kMethodZstd, Zstded(Content), Content});
  }
  WriteWhole(Folder / "packed.zip", ZipArchive(Entries));
  EXPECT_TRUE(Shell("7zz t '" + Folder / "packed.zip" + "' >/dev/null"));
  for (const TPackedEntry& E : Entries) {
    SCOPED_TRACE(E.Name);
    EXPECT_TRUE(Shell("bsdtar -xOf '" + Folder / "packed.zip" + "' '" + E.Name + "' > '" + Folder / "out" + "'"));
    EXPECT_TRUE(ReadWhole(Folder / "out") == E.Content);
    const auto Decoder = MakeMethodDecoder(E.Method);
    const TDecoded Out = DecodeInChunks(*Decoder, E.Packed, 0);
    EXPECT_EQ(Out.Result.Status, TStatus::isEnded);
    EXPECT_TRUE(Out.Output == E.Content);
  }
}
