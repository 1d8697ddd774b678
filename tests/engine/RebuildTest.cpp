/*
 * Builds ZIP images in memory, runs the engine over them and checks the archive it writes, mostly
 * at exact byte offsets. Images go in through FixImage, or through a TMendora set up in the test
 * where its handlers, its errors or a special output stream matter. The bytes that come out are
 * read back with the little-endian helpers, and CentralDirectory follows the end record to the
 * central headers as an unzipper would. That walk handles only plain records, so the ZIP64 tests
 * compute their offsets by hand. Two stream classes stand in for outputs that are hard to come by:
 * one that runs full and one that starts gigabytes into a file.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>

#include "base/Exceptions.h"
#include "tests/engine/ZipBytes.h"
#include "tests/MessageOf.h"

namespace {

uint16_t U16(const Bytes& B, size_t At) { return GetU16(&B[At]); }
uint32_t U32(const Bytes& B, size_t At) { return GetU32(&B[At]); }
// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. Like
// its neighbours this checks no bounds, so the caller must know that At and the bytes after it lie
// inside B.
uint64_t U64(const Bytes& B, size_t At) { return U32(B, At) | uint64_t{U32(B, At + 4)} << 32; }
Bytes Slice(const Bytes& B, size_t At, size_t Length) { return Bytes(B.begin() + At, B.begin() + At + Length); }

// Fields of one central header just as they are stored: a size or offset of all ones stays all
// ones here and is not replaced by its ZIP64 value.
struct TCentral {
  uint16_t Flags;
  uint32_t Crc, Compressed, Uncompressed;
  uint16_t ExtraLength;
  uint32_t Offset;
  std::string Name;
};

// Walks back from the end record and reads the central directory.
std::vector<TCentral> CentralDirectory(const Bytes& Out) {
  // The end record is looked for at a fixed distance from the end, which holds only while the
  // archive has no comment. Out must be at least that long, or the subtraction wraps around. The
  // checks are EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that
  // returns a value.
  const size_t End = Out.size() - kEndOfCentralDirSize;
  EXPECT_EQ(U32(Out, End), 0x06054B50u) << "end record signature";
  EXPECT_EQ(U16(Out, End + 8), U16(Out, End + 10)) << "entries on this disk and in all";
  const uint32_t Size = U32(Out, End + 12), Offset = U32(Out, End + 16);
  EXPECT_EQ(Offset + Size, End) << "central directory ends where the end record begins";
  std::vector<TCentral> Central;
  for (size_t At = Offset; At < End;) {
    EXPECT_EQ(U32(Out, At), 0x02014B50u) << "central header signature at " << At;
    const uint16_t NameLength = U16(Out, At + 28);
    Central.push_back({U16(Out, At + 8), U32(Out, At + 16), U32(Out, At + 20), U32(Out, At + 24),
                       U16(Out, At + 30), U32(Out, At + 42),
                       std::string(Out.begin() + At + 46, Out.begin() + At + 46 + NameLength)});
    // Steps over the header and the name only, so the walk relies on central headers without extra
    // field or comment. With either present, the next signature check would fail.
    At += kCentralHeaderSize + NameLength;
  }
  EXPECT_EQ(Central.size(), U16(Out, End + 10)) << "entry count";
  return Central;
}

// An output stream that takes only so many bytes.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t Room) : FRoom(Room) {}
  // Passes on no more than the room left and returns the smaller count, which is how a stream
  // reports a short write. With room for 50 and 40 bytes held, a write of 40 takes 10.
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t Taken = TMemoryStream::Write(Buffer, std::min(Count, FRoom - Size()));
    return Taken;
  }

 private:
  int64_t FRoom;
};

}  // namespace

TEST(ArchiveRebuild, OneEntryFoundAtHundredGivesTheLaidOutArchive) {
  Bytes Image = Plus100(LocalEntry({"a.txt", "0123456789"}));
  Bytes Out;
  FixImage(Image, &Out);
  // 45 bytes of local part (30 header, 5 name, 10 data), 51 of central header (46 and the name
  // again) and 22 of end record make 118. The offsets below follow from these sums.
  ASSERT_EQ(Out.size(), 118u);
  EXPECT_EQ(Slice(Out, 0, 45), Slice(Image, 100, 45)) << "local part copied byte for byte";
  EXPECT_EQ(U32(Out, 45), 0x02014B50u);
  EXPECT_EQ(Slice(Out, 45 + 4, 2), (Bytes{0, 0})) << "version made by";
  // The central header has "version made by" in front, so the fields it shares with the local
  // header lie two bytes further on: offset 6 here against 4 there. The 24 bytes run through the
  // name length.
  EXPECT_EQ(Slice(Out, 45 + 6, 24), Slice(Image, 104, 24)) << "version needed to sizes, from the local header";
  EXPECT_EQ(U16(Out, 45 + 28), 5) << "name length";
  EXPECT_EQ(Slice(Out, 45 + 30, 12), Bytes(12, 0)) << "extra, comment, disk, attributes";
  EXPECT_EQ(U32(Out, 45 + 42), 0u) << "relative offset";
  EXPECT_EQ(std::string(Out.begin() + 91, Out.begin() + 96), "a.txt");
  EXPECT_EQ(U32(Out, 96), 0x06054B50u);
  EXPECT_EQ(Slice(Out, 100, 4), Bytes(4, 0)) << "disk numbers";
  EXPECT_EQ(U16(Out, 104), 1) << "entries on this disk";
  EXPECT_EQ(U16(Out, 106), 1) << "entries in all";
  EXPECT_EQ(U32(Out, 108), 51u) << "central directory size";
  EXPECT_EQ(U32(Out, 112), 45u) << "central directory offset";
  EXPECT_EQ(U16(Out, 116), 0) << "comment length";
}

TEST(ArchiveRebuild, IntactEntriesAreCopiedInOrderWithEverythingElseLeftOut) {
  const Bytes A = LocalEntry({"a.txt", "hello", 0, "EXTRA-8!"});
  const Bytes Broken = Cut(LocalEntry({"broken", "xx"}), 0);
  const Bytes D = LocalEntry({"dir/d.bin", "described", kBit3, "", 0xCAFEF00D});
  Bytes Image(300, 0x90);  // a program stub
  for (const Bytes* Part : {&A, &Broken, &D}) Image.insert(Image.end(), Part->begin(), Part->end());
  // Offset 26 of a local header is the low byte of the name length, so 6 becomes 0. The entry is
  // still reported, with an empty name and as not intact, but none of it may reach the output.
  Image[300 + A.size() + 26] = 0;  // the middle entry loses its name
  const Bytes OldDirectory(200, 0x77);
  Image.insert(Image.end(), OldDirectory.begin(), OldDirectory.end());

  Bytes Out;
  EXPECT_EQ(FixImage(Image, &Out), (std::vector<TReport>{{"a.txt", true}, {"", false}, {"dir/d.bin", true}}));
  EXPECT_EQ(Slice(Out, 0, A.size()), A) << "first local part, its extra field kept";
  EXPECT_EQ(Slice(Out, A.size(), D.size()), D) << "second local part, its descriptor kept";
  const auto Central = CentralDirectory(Out);
  ASSERT_EQ(Central.size(), 2u);
  EXPECT_EQ(Central[0].Name, "a.txt");
  EXPECT_EQ(Central[0].ExtraLength, 0) << "no central extra field";
  EXPECT_EQ(Central[0].Offset, 0u);
  EXPECT_EQ(Central[1].Name, "dir/d.bin");
  // Offsets count from the start of the output: the stub and the broken entry are gone, so the
  // second entry starts right after the first.
  EXPECT_EQ(Central[1].Offset, A.size());
  EXPECT_EQ(Central[1].Flags, kBit3);
  EXPECT_EQ(Central[1].Crc, 0xCAFEF00Du) << "CRC from the descriptor";
  EXPECT_EQ(Central[1].Compressed, 9u);
  EXPECT_EQ(Central[1].Uncompressed, 9u);
  // Offset 14 is the CRC in the local header. With bit 3 set the value stands in the descriptor
  // behind the data; only the central header gets it filled in, while the local part is copied
  // unchanged.
  EXPECT_EQ(U32(Out, A.size() + 14), 0u) << "the local header keeps its zeros";
}

// Sizes of all ones: in a local header with a ZIP64 extra field the true
// ones stand there, and an entry is never kept cut at 4 GiB; in the central
// directory such a size goes into a ZIP64 extra field, even when all ones is
// the true size, and the version needed is then 4.5.
TEST(ArchiveRebuild, SizesOfAllOnesAreReadAndWrittenAsZip64Values) {
  // Makes a 20-byte extra field: ID 1, a length of 16, then the two sizes with the uncompressed
  // one first, each written as low half and high half.
  auto Zip64Extra = [](uint64_t Uncompressed, uint64_t Compressed) {
    Bytes E;
    AppendU16(E, 0x0001);
    AppendU16(E, 16);
    AppendU32(E, static_cast<uint32_t>(Uncompressed)), AppendU32(E, static_cast<uint32_t>(Uncompressed >> 32));
    AppendU32(E, static_cast<uint32_t>(Compressed)), AppendU32(E, static_cast<uint32_t>(Compressed >> 32));
    return std::string(E.begin(), E.end());
  };
  // Takes the bytes by value and returns the patched copy, so that calls can be nested: offset 18
  // is the compressed size in the local header, 22 the uncompressed one.
  auto AllOnes = [](Bytes B, size_t At) {
    PutU32(&B[At], 0xFFFFFFFF);
    return B;
  };
  // The first case has true sizes of 5, which fit, so the central header needs no extra field and
  // stays at version 2.0. The second claims 5 GiB in a tiny image and is refused. The third has
  // all ones and no local ZIP64 field, so the value counts as the size itself; the central header
  // then sets both sizes to all ones and moves both to the extra field, even the compressed size
  // of 5.
  const struct {
    const char* What;
    Bytes Image;
    const char* Reason;              // null: kept
    uint32_t Compressed, Uncompressed;  // in the central header
    std::vector<uint64_t> Zip64;     // the central ZIP64 values: uncompressed, compressed
    uint16_t Version;                // needed to extract, in the central header
  } kCases[] = {
      {"ZIP64 local sizes", AllOnes(AllOnes(LocalEntry({"z.txt", "hello", 0, Zip64Extra(5, 5)}), 18), 22), nullptr, 5,
       5, {}, 20},
      {"a ZIP64 extra field that says more than the image holds",
       AllOnes(AllOnes(LocalEntry({"z.txt", "hello", 0, Zip64Extra(uint64_t{5} << 30, uint64_t{5} << 30)}), 18), 22),
       "data-outside", 0, 0, {}, 0},
      {"an uncompressed size of exactly all ones", AllOnes(LocalEntry({"u.txt", "hello"}), 22), nullptr, 0xFFFFFFFF,
       0xFFFFFFFF, {0xFFFFFFFF, 5}, 45},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Case.Image;
    std::vector<std::string> Reasons;
    TMendora Engine(nullptr);
    Engine.OnEntryJudged = [&](TObject*, const TEntryReport& R) { Reasons.push_back(R.Reason ? R.Reason : "kept"); };
    TBytesStream Input(Image);
    TMemoryStream Output;
    Engine.Fix(&Input, &Output);
    const Bytes Out(static_cast<uint8_t*>(Output.Memory()), static_cast<uint8_t*>(Output.Memory()) + Output.Size());
    EXPECT_EQ(Reasons, std::vector<std::string>{Case.Reason ? Case.Reason : "kept"});
    if (!Case.Reason) {
      // Fatal, because the reads below index into the central header and would run past the end of
      // a shorter archive.
      ASSERT_GE(Out.size(), Image.size() + kCentralHeaderSize);
      EXPECT_EQ(Slice(Out, 0, Image.size()), Image) << "the local part, whole";
      const size_t Central = Image.size(), Name = Central + kCentralHeaderSize;
      EXPECT_EQ(U16(Out, Central + 6), Case.Version) << "version needed";
      EXPECT_EQ(U32(Out, Central + 20), Case.Compressed);
      EXPECT_EQ(U32(Out, Central + 24), Case.Uncompressed);
      const size_t Extra = Name + U16(Out, Central + 28);
      // Four bytes of ID and length, then eight for each value: two values give 20.
      EXPECT_EQ(U16(Out, Central + 30), Case.Zip64.empty() ? 0 : 4 + 8 * Case.Zip64.size()) << "extra field length";
      for (size_t I = 0; I < Case.Zip64.size(); ++I) EXPECT_EQ(U64(Out, Extra + 4 + 8 * I), Case.Zip64[I]);
    } else {
      EXPECT_TRUE(Out.empty()) << "nothing kept cut";
    }
  }
}

TEST(ArchiveRebuild, EntriesSharingBytesAreEachWrittenWhole) {
  Bytes Image = Entries({{"a.txt", "hel"}, {"b.txt", "world"}});
  // The first entry is 30 + 5 + 3 = 38 bytes, its data at 35 to 37. With those removed, the second
  // header starts at 35 and its first three bytes fall where the first entry's data is expected.
  Image.erase(Image.begin() + 35, Image.begin() + 38);  // b's signature is a's data
  Bytes Out;
  ASSERT_EQ(FixImage(Image, &Out).size(), 2u);
  EXPECT_EQ(Slice(Out, 0, 38), Slice(Image, 0, 38));
  // The three shared bytes are written twice: the 75 bytes of the image become 38 + 40 = 78 bytes
  // of local parts, and the second entry moves from 35 to 38.
  EXPECT_EQ(Slice(Out, 38, Image.size() - 35), Slice(Image, 35, Image.size() - 35));
  const auto Central = CentralDirectory(Out);
  EXPECT_EQ(Central[1].Offset, 38u);
}

TEST(ArchiveRebuild, NothingIsWrittenWhenNothingIsIntact) {
  static const Bytes kImages[] = {{}, Bytes(1000, 0), Cut(LocalEntry({"a.txt", "hello"}), 1)};
  for (const auto& Image : kImages) {
    Bytes Copy = Image, Out;
    FixImage(Copy, &Out);
    // Not even a bare end record, which would be a valid empty archive, may be written.
    EXPECT_TRUE(Out.empty()) << Image.size() << " bytes in";
  }
}

TEST(ArchiveRebuild, MoreThan65535EntriesGoIntoAZip64EndRecord) {
  Bytes Image;
  const int kCount = 70000;
  for (int I = 0; I < kCount; ++I) {
    const Bytes E = LocalEntry({std::to_string(I) + ".txt", ""});
    Image.insert(Image.end(), E.begin(), E.end());
  }
  Bytes Out;
  ASSERT_EQ(FixImage(Image, &Out).size(), size_t{kCount});
  // Counted back from the end: 22 bytes of end record, 20 of ZIP64 locator, 56 of ZIP64 end
  // record. The central directory ends where the last of these begins.
  const size_t End = Out.size() - 22, Locator = End - 20, Zip64 = Locator - 56;
  // 70000 does not fit the 16-bit counts, so both are all ones and send the reader to the ZIP64
  // record.
  EXPECT_EQ(U16(Out, End + 8), 0xFFFF);
  EXPECT_EQ(U16(Out, End + 10), 0xFFFF);
  EXPECT_EQ(U32(Out, End + 16), Image.size()) << "the offset still fits";
  EXPECT_EQ(U32(Out, Locator), 0x07064B50u);
  EXPECT_EQ(U64(Out, Locator + 8), Zip64) << "locator points at the ZIP64 end record";
  EXPECT_EQ(U32(Out, Locator + 16), 1u) << "disks";
  EXPECT_EQ(U32(Out, Zip64), 0x06064B50u);
  // The size leaves out the record's own signature and size field, 12 bytes: 56 - 12 = 44.
  EXPECT_EQ(U64(Out, Zip64 + 4), 44u) << "record size";
  EXPECT_EQ(U64(Out, Zip64 + 24), uint64_t{kCount});
  EXPECT_EQ(U64(Out, Zip64 + 32), uint64_t{kCount});
  EXPECT_EQ(U64(Out, Zip64 + 48), Image.size()) << "central directory offset";
  EXPECT_EQ(U64(Out, Zip64 + 40) + Image.size(), Zip64) << "central directory size";
}

TEST(EngineContract, MissingStreamsChangeNothing) {
  Bytes Image = Entries({{"a.txt", "hello"}});
  TBytesStream Input(Image);
  TMemoryStream Output;
  int Calls = 0;
  TMendora Engine(nullptr);
  Engine.OnFileFound = [&](TObject*, const std::string&, bool) { ++Calls; };
  const std::string Expected = "No input or no output stream has been defined";
  // The streams are checked before any work: whichever one is missing, the message is the same, no
  // handler is called and a given output stays empty.
  EXPECT_EQ(MessageOf([&] { Engine.Fix(nullptr, &Output); }), Expected);
  EXPECT_EQ(MessageOf([&] { Engine.Fix(&Input, nullptr); }), Expected);
  EXPECT_EQ(MessageOf([&] { Engine.Fix(nullptr, nullptr); }), Expected);
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(Output.Size(), 0);
}

TEST(EngineContract, RunsAgreeWithAndWithoutHandlerAndOnTheSameObject) {
  Bytes Image = Plus100(Entries({{"a.txt", "hello"}, {"b", "x", kBit3}, {"c.txt", "!"}}));
  Bytes Expected;
  const auto ExpectedReports = FixImage(Image, &Expected);

  TMendora Engine(nullptr);
  TBytesStream Input(Image);
  TMemoryStream Silent;
  Engine.Fix(&Input, &Silent);  // no handler
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(Silent.Memory()), static_cast<uint8_t*>(Silent.Memory()) + Silent.Size()),
            Expected);
  // The same engine runs again, now with a handler. Records left over from an earlier run would
  // show up as extra reports or extra entries in the output.
  for (int Run = 0; Run < 2; ++Run) {
    std::vector<TReport> Reports;
    // Set anew in each pass, since the handler holds a reference to Reports, which lives for one
    // pass only.
    Engine.OnFileFound = [&](TObject* Sender, const std::string& Name, bool OK) {
      EXPECT_EQ(Sender, &Engine);
      Reports.push_back({Name, OK});
    };
    TMemoryStream Out;
    Engine.Fix(&Input, &Out);
    EXPECT_EQ(Reports, ExpectedReports) << "run " << Run;
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(Out.Memory()), static_cast<uint8_t*>(Out.Memory()) + Out.Size()), Expected);
  }
  EXPECT_EQ(Input.Position(), 0) << "the input is only read";
}

TEST(EngineContract, AHandlerThatThrowsEndsTheRunBeforeAnyWrite) {
  Bytes Image = Entries({{"a.txt", "hello"}, {"b.txt", "world"}});
  TBytesStream Input(Image);
  TMemoryStream Out;
  TMendora Engine(nullptr);
  Engine.OnFileFound = [](TObject*, const std::string&, bool) { throw Exception("handler failed"); };
  EXPECT_EQ(MessageOf([&] { Engine.Fix(&Input, &Out); }), "handler failed");
  // The exception leaves Fix at the first report, and as reporting comes before writing, the
  // output is still untouched.
  EXPECT_EQ(Out.Size(), 0);
  Engine.OnFileFound = nullptr;  // the records of the failed run are gone: a new run starts clean
  Engine.Fix(&Input, &Out);
  EXPECT_EQ(CentralDirectory(Bytes(static_cast<uint8_t*>(Out.Memory()),
                                   static_cast<uint8_t*>(Out.Memory()) + Out.Size()))
                .size(),
            2u);
}

TEST(EngineContract, AShortWriteIsAStreamWriteErrorAndKeepsWhatWasWritten) {
  Bytes Image = Entries({{"a.txt", "hello"}, {"b.txt", "world"}});
  TBytesStream Input(Image);
  // Each local part is 40 bytes, so 50 runs out inside the second one. The bytes already taken
  // stay in the stream; nothing is rolled back.
  TShortStream Out(50);
  TMendora Engine(nullptr);
  EXPECT_EQ(MessageOf([&] { Engine.Fix(&Input, &Out); }), "Stream write error");
  EXPECT_EQ(Out.Size(), 50);
}

TEST(EngineContract, AnImageOver4GiBIsScannedWithFullWidthPositions) {
  const size_t Length = (size_t{9} << 29) + 4096;  // 4.5 GiB of zero pages, touched only where written
  void* Block = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(Block, MAP_FAILED);
  madvise(Block, Length, MADV_HUGEPAGE);  // reads then fault in the huge zero page: far fewer faults
  auto* Image = static_cast<uint8_t*>(Block);
  const Bytes Low = LocalEntry({"low.txt", "below 2 GiB"});
  const Bytes High = LocalEntry({"high.txt", "past 4 GiB"});
  // Past 4 GiB by 12345, so a position cut to 32 bits would come out as 12345 and fail the offset
  // check below.
  const size_t HighAt = (size_t{1} << 32) + 12345;
  std::copy(Low.begin(), Low.end(), Image + 1000);
  std::copy(High.begin(), High.end(), Image + HighAt);

  std::vector<TReport> Reports;
  std::vector<int64_t> Offsets;
  TMendora Engine(nullptr);
  Engine.OnFileFound = [&](TObject*, const std::string& Name, bool OK) { Reports.push_back({Name, OK}); };
  Engine.OnEntryJudged = [&](TObject*, const TEntryReport& Report) { Offsets.push_back(Report.Offset); };
  TBytesStream Input(Block, static_cast<int64_t>(Length));
  TMemoryStream Out;
  Engine.Fix(&Input, &Out);
  // The image can go before the checks, because they use only the reports, the output's own copy
  // and the two small entries.
  munmap(Block, Length);

  EXPECT_EQ(Reports, (std::vector<TReport>{{"low.txt", true}, {"high.txt", true}}));
  EXPECT_EQ(Offsets, (std::vector<int64_t>{1000, static_cast<int64_t>(HighAt)}));
  const Bytes Archive(static_cast<uint8_t*>(Out.Memory()), static_cast<uint8_t*>(Out.Memory()) + Out.Size());
  EXPECT_EQ(Slice(Archive, Low.size(), High.size()), High) << "the far entry is copied byte for byte";
  EXPECT_EQ(CentralDirectory(Archive)[1].Offset, Low.size());
}

// An output stream that begins far into its file: it keeps what is written
// and counts positions from Start.
class TFarStream : public TMemoryStream {
 public:
  explicit TFarStream(int64_t Start) : FStart(Start) {}
  // Callers see positions shifted by FStart, while the memory below starts at 0. An absolute
  // target has the start taken off, and the result has it added again: with a start of 5 GiB,
  // seeking to 5 GiB + 80 moves to 80 and returns 5 GiB + 80. Relative offsets need no shift on
  // the way in.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return FStart + TMemoryStream::Seek(Origin == TSeekOrigin::soBeginning ? Offset - FStart : Offset, Origin);
  }
  Bytes Written() { return Bytes(static_cast<uint8_t*>(Memory()), static_cast<uint8_t*>(Memory()) + Size()); }

 private:
  int64_t FStart;
};

TEST(ArchiveRebuild, OffsetsPast4GiBGoIntoZip64Fields) {
  Bytes Image = Entries({{"a.txt", "hello"}, {"b.txt", "world"}});
  const int64_t Start = int64_t{5} << 30;
  TFarStream Out(Start);
  TMendora Engine(nullptr);
  TBytesStream Input(Image);
  Engine.Fix(&Input, &Out);
  const Bytes Archive = Out.Written();

  // The first central header follows the two local parts.
  const size_t Central = Image.size();
  EXPECT_EQ(U32(Archive, Central), 0x02014B50u);
  // Only the offset is past 32 bits, so it alone moves to the extra field: 4 bytes of ID and
  // length plus one 8-byte value make 12.
  EXPECT_EQ(U32(Archive, Central + 42), 0xFFFFFFFFu) << "relative offset: see the ZIP64 field";
  EXPECT_EQ(U16(Archive, Central + 30), 12) << "extra field length";
  const size_t Extra = Central + 46 + 5;
  EXPECT_EQ(U16(Archive, Extra), 0x0001) << "ZIP64 extended information";
  EXPECT_EQ(U16(Archive, Extra + 2), 8) << "only the offset";
  EXPECT_EQ(U64(Archive, Extra + 4), uint64_t(Start));
  const size_t Second = Extra + 12;
  // Skips the second header's 46 bytes, its 5-byte name and the 4 bytes of ID and length. Both
  // local parts are 40 bytes, so half the image is where the second one starts.
  EXPECT_EQ(U64(Archive, Second + 46 + 5 + 4), uint64_t(Start) + Image.size() / 2) << "second entry's offset";

  const size_t End = Archive.size() - 22, Locator = End - 20, Zip64 = Locator - 56;
  EXPECT_EQ(U32(Archive, End + 16), 0xFFFFFFFFu) << "central directory offset: see the ZIP64 end record";
  EXPECT_EQ(U32(Archive, Zip64), 0x06064B50u);
  // Stored positions include the start, while indexes into Archive do not, so Start is added to
  // each expected position. The directory size on the next line is a difference and needs no
  // shift.
  EXPECT_EQ(U64(Archive, Zip64 + 48), uint64_t(Start) + Central);
  EXPECT_EQ(U64(Archive, Zip64 + 40), Zip64 - Central) << "central directory size";
  EXPECT_EQ(U64(Archive, Locator + 8), uint64_t(Start) + Zip64);
}
