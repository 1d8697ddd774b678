// The deep judge's scan as a whole: its speculative proving on threads held
// against a plain walk, a handler that throws, images that end at a guard
// page, and the central directory it writes.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <random>

#include "engine/EntryProof.h"
#include "tests/engine/DeepZipBytes.h"

namespace {

// The scan written plainly: one header after another, proved in turn.
std::vector<TDeepReport> PlainWalk(const Bytes& Image) {
  TEntryProver Prover(Image.data(), static_cast<int64_t>(Image.size()));
  const std::atomic<bool> Never{false};
  std::vector<TDeepReport> Reports;
  const uint8_t kSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  for (auto From = Image.begin();;) {
    const auto At = std::search(From, Image.end(), kSignature, kSignature + 4);
    if (Image.end() - At <= kLocalHeaderSize) break;  // no header, or none with room
    const int64_t Offset = At - Image.begin();
    TEntryProof Proof = Prover.Prove(Offset, Never);
    Reports.push_back({Proof.Info->EntryName, !Proof.Reason, Proof.Reason ? Proof.Reason : "", Proof.Proved});
    From = Proof.Reason ? At + 1 : Image.begin() + Proof.End;
  }
  return Reports;
}

// An archive's worth of varied entries, damaged at random: bytes overwritten
// (over data, and over headers so that their stated extents mislead the
// speculation), garbage put in, a piece cut out, the end cut off.
Bytes DamagedArchive(std::mt19937& Random) {
  using enum TDescriptorForm;
  std::vector<TDeepSpec> Specs;
  const int Count = 50 + static_cast<int>(Random() % 150);
  for (int I = 0; I < Count; ++I) {
    TDeepSpec S;
    S.Name = "dir/file" + std::to_string(I);
    const int Kind = static_cast<int>(Random() % 4);
    S.Content = Kind == 0 ? "" : Kind == 1 ? Incompressible(Random() % 3000, Random()) : std::string(Random() % 5000, 'a' + I % 26);
    S.Method = Random() % 3 ? kDeflated : kStored;
    S.Deferred = Random() % 3 == 0;
    S.Form = static_cast<TDescriptorForm>(Random() % 4);
    S.Zip64 = Random() % 8 == 0;
    Specs.push_back(S);
  }
  Bytes B = DeepEntries(Specs);
  for (int Hit = static_cast<int>(Random() % 6); Hit > 0; --Hit) {
    const size_t At = Random() % B.size();
    for (size_t K = At; K < std::min(B.size(), At + 1 + Random() % 64); ++K) B[K] = static_cast<uint8_t>(Random());
  }
  if (Random() % 2) {
    const size_t At = Random() % B.size();
    B.insert(B.begin() + static_cast<long>(At), 1 + Random() % 500, static_cast<uint8_t>(Random()));
  }
  if (Random() % 2) {
    const size_t At = Random() % B.size();
    B.erase(B.begin() + static_cast<long>(At), B.begin() + static_cast<long>(std::min(B.size(), At + Random() % 2000)));
  }
  if (Random() % 2) B.resize(B.size() - Random() % (B.size() / 4));
  return B;
}

// Deflate blocks of stored bytes, none of them the last, cut off after
// Length bytes.
Bytes EndlessStoredBlocks(size_t Length) {
  Bytes B;
  while (B.size() < Length) {
    B.push_back(0x00);  // not the last block; stored
    AppendU16(B, 4096);
    AppendU16(B, static_cast<uint16_t>(~4096));
    B.resize(B.size() + 4096, 'e');
  }
  B.resize(Length);
  return B;
}

int ThreadsRunning() {
  std::ifstream Status("/proc/self/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("Threads:", 0) == 0) return std::stoi(Line.substr(8));
  return -1;
}

uint64_t U64At(const Bytes& B, size_t At) { return GetU32(&B[At]) | uint64_t{GetU32(&B[At + 4])} << 32; }

struct TCentralEntry {
  std::string Name;
  uint32_t Crc;
  uint64_t Compressed, Uncompressed, Offset;
};

// Reads the central directory of a rebuilt archive that has no ZIP64 end
// records; the values of ZIP64 extra fields replace those of all ones.
std::vector<TCentralEntry> CentralEntries(const Bytes& Out) {
  const size_t End = Out.size() - kEndOfCentralDirSize;
  std::vector<TCentralEntry> Entries;
  for (size_t At = GetU32(&Out[End + 16]); At < End;) {
    const uint16_t NameLength = GetU16(&Out[At + 28]), ExtraLength = GetU16(&Out[At + 30]);
    TCentralEntry E{std::string(Out.begin() + At + 46, Out.begin() + At + 46 + NameLength), GetU32(&Out[At + 16]),
                    GetU32(&Out[At + 20]), GetU32(&Out[At + 24]), GetU32(&Out[At + 42])};
    size_t Wide = At + 46 + NameLength + 4;  // after the ZIP64 field's id and length
    if (ExtraLength > 0) {
      EXPECT_EQ(GetU16(&Out[At + 46 + NameLength]), 0x0001) << "a ZIP64 extra field";
    }
    for (uint64_t* Value : {&E.Uncompressed, &E.Compressed, &E.Offset}) {
      if (ExtraLength > 0 && *Value == 0xFFFFFFFF) {
        *Value = U64At(Out, Wide);
        Wide += 8;
      }
    }
    Entries.push_back(E);
    At += kCentralHeaderSize + NameLength + ExtraLength;
  }
  return Entries;
}

// A memory block whose last byte is followed by a page that may not be read.
class TGuardedImage {
 public:
  explicit TGuardedImage(const Bytes& Image) {
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    FLength = (Image.size() + Page - 1) / Page * Page + Page;
    FBlock = static_cast<uint8_t*>(mmap(nullptr, FLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(FBlock + FLength - Page, Page, PROT_NONE);
    FImage = FBlock + FLength - Page - Image.size();
    std::memcpy(FImage, Image.data(), Image.size());
  }
  ~TGuardedImage() { munmap(FBlock, FLength); }
  uint8_t* Image() const { return FImage; }

 private:
  uint8_t* FBlock;
  size_t FLength;
  uint8_t* FImage;
};

}  // namespace

TEST(DeepScan, ProvingAheadOnThreadsReportsAsAPlainWalkDoes) {
  std::mt19937 Random(20261215);
  for (int Round = 0; Round < 40; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    Bytes Image = DamagedArchive(Random);
    const auto Expected = PlainWalk(Image);
    Bytes Alone;
    EXPECT_EQ(DeepFix(Image, &Alone), Expected) << "proved on the caller's thread";
    for (const unsigned Threads : {1u, 2u, 3u}) {
      Bytes Archive;
      EXPECT_EQ(DeepFix(Image, &Archive, Threads), Expected) << Threads << " threads";
      EXPECT_EQ(Archive, Alone) << Threads << " threads";
    }
  }
}

// Headers of deferred stored entries whose descriptors are gone, crowded
// together: each proof searches to the end of the image, so proving them all
// would take time that grows with the square of the image's size. Once the
// proofs have read the image many times over, the rest is judged by its
// structure, the same way on any number of threads.
TEST(DeepScan, AnImageCrowdedWithEndlessSearchesIsJudgedByItsStructureInTime) {
  Bytes Block = {0x50, 0x4B, 0x03, 0x04, 20, 0, 8, 0, 0, 0};  // bit 3, stored
  Block.resize(26, 0);
  Block.insert(Block.end(), {1, 0, 0, 0, 'a'});  // a one-byte name, no extra field
  Block.resize(Block.size() + 20, 'x');
  const size_t Crowd = (size_t{4} << 20) / Block.size();
  Bytes Image;
  for (size_t I = 0; I < Crowd; ++I) Image.insert(Image.end(), Block.begin(), Block.end());
  Image = Plus(Image, DeepEntry({"kept.txt", "intact at the end"}));

  const auto Reports = DeepFix(Image, nullptr, 0);
  ASSERT_EQ(Reports.size(), Crowd + 1) << "every header reported once";
  const auto Unproved = std::find_if(Reports.begin(), Reports.end(), [](const auto& R) { return !R.Proved; });
  ASSERT_NE(Unproved, Reports.end()) << "the rest is judged by its structure";
  EXPECT_GT(Unproved - Reports.begin(), 32) << "as far as the allowance goes, headers are proved";
  EXPECT_EQ(*Unproved, (TDeepReport{"a", false, "no-descriptor", false}));
  EXPECT_EQ(Reports.back(), (TDeepReport{"kept.txt", true, "", false}));
  EXPECT_EQ(DeepFix(Image, nullptr, 2), Reports) << "the same verdicts on threads";
}

TEST(DeepScan, AHandlerThatThrowsEndsTheRunWithNoThreadLeft) {
  std::vector<TDeepSpec> Specs;
  for (int I = 0; I < 600; ++I) {
    TDeepSpec S{std::to_string(I), I % 50 == 0 ? Incompressible(1 << 18) : std::string(500, 'x'), kDeflated};
    Specs.push_back(S);
  }
  Bytes Image = DeepEntries(Specs);
  Bytes Whole;
  DeepFix(Image, &Whole);
  const int Before = ThreadsRunning();
  for (const size_t StopAt : {0, 1, 77, 599}) {
    SCOPED_TRACE("stop at report " + std::to_string(StopAt));
    size_t Reported = 0;
    TMendora Engine(nullptr);
    Engine.Judge = TJudge::jdDeep;
    Engine.ProofThreads = 2;
    Engine.OnFileFound = [&](TObject*, const std::string&, bool) {
      if (Reported == StopAt) throw std::runtime_error("handler");
      ++Reported;
    };
    TBytesStream Input(Image);
    TMemoryStream Output;
    EXPECT_THROW(Engine.Fix(&Input, &Output), std::runtime_error);
    EXPECT_EQ(Reported, StopAt);
    // The entries kept before the handler threw may have been written, as a
    // part of the whole archive's beginning; nothing after them.
    size_t KeptBefore = 0;
    for (size_t I = 0; I < StopAt; ++I) KeptBefore += DeepEntry(Specs[I]).size();
    const Bytes Written(static_cast<uint8_t*>(Output.Memory()), static_cast<uint8_t*>(Output.Memory()) + Output.Size());
    EXPECT_LE(Written.size(), KeptBefore);
    EXPECT_TRUE(std::equal(Written.begin(), Written.end(), Whole.begin())) << "the archive's first bytes";
    EXPECT_EQ(ThreadsRunning(), Before);
  }
}

TEST(DeepScan, ReadsNothingPastTheImage) {
  const Bytes Prose = DeepEntry({"a.txt", std::string(3000, 'p') + "rose", kDeflated});
  const Bytes DeferredProse = DeepEntry({"d.txt", Incompressible(5000), kDeflated, true});
  const Bytes DeferredStored = DeepEntry({"s.bin", Incompressible(5000), kStored, true, TDescriptorForm::dfBare32});
  const struct {
    const char* What;
    Bytes Image;
    std::vector<TDeepReport> Expected;
  } kCases[] = {
      {"a deferred stream cut short", Plus(Prose, Cut(DeferredProse, 1000)),
       {{"a.txt", true, "", true}, {"d.txt", false, "data-outside", true}}},
      {"deferred stored data without descriptor", Cut(DeferredStored, 12), {{"s.bin", false, "no-descriptor", true}}},
      {"a stream that runs on into zeros", Plus(Cut(DeferredProse, 300), Bytes(200000, 0)),
       {{"d.txt", false, "descriptor-mismatch", true}}},
      {"a stream that never ends", Plus(Bytes(DeferredProse.begin(), DeferredProse.begin() + DataStartOf(DeferredProse)),
                                         EndlessStoredBlocks(100000)),
       {{"d.txt", false, "data-outside", true}}},
      {"a name cut short", Plus(Prose, Cut(Prose, Prose.size() - 33)), {{"a.txt", true, "", true}, {"", false, "name-outside", false}}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    TGuardedImage Guarded(Case.Image);
    Bytes Copy = Case.Image;
    std::vector<TDeepReport> Reports;
    TMendora Engine(nullptr);
    Engine.Judge = TJudge::jdDeep;
    Engine.OnEntryJudged = [&](TObject*, const TEntryReport& R) {
      Reports.push_back({std::string(R.Filename), R.OK, R.Reason ? R.Reason : "", R.Proved});
    };
    TBytesStream Input(Guarded.Image(), static_cast<int64_t>(Case.Image.size()));
    TMemoryStream Output;
    Engine.Fix(&Input, &Output);
    EXPECT_EQ(Reports, Case.Expected);
  }
}

TEST(DeepScan, TheCentralDirectoryCarriesTheProvedValues) {
  using enum TDescriptorForm;
  const std::string Text(7000, 't');
  const std::vector<TDeepSpec> Specs = {
      {"plain", Text, kDeflated},
      {"signed32", Text, kDeflated, true, dfSigned32},
      {"bare64", Text, kStored, true, dfBare64, true},
      {"zip64", Text, kDeflated, false, dfSigned32, true},
  };
  Bytes Image = DeepEntries(Specs);
  Bytes Out;
  DeepFix(Image, &Out);
  const auto Central = CentralEntries(Out);
  ASSERT_EQ(Central.size(), Specs.size());
  for (size_t I = 0; I < Specs.size(); ++I) {
    SCOPED_TRACE(Specs[I].Name);
    const Bytes Local = DeepEntry(Specs[I]);
    const uint64_t Compressed = Specs[I].Method == kDeflated ? Deflated(Text).size() : Text.size();
    EXPECT_EQ(Central[I].Name, Specs[I].Name);
    EXPECT_EQ(Central[I].Crc, Crc32Of(Text));
    EXPECT_EQ(Central[I].Compressed, Compressed);
    EXPECT_EQ(Central[I].Uncompressed, Text.size());
    ASSERT_LE(Central[I].Offset + Local.size(), Out.size());
    EXPECT_TRUE(std::equal(Local.begin(), Local.end(), Out.begin() + static_cast<long>(Central[I].Offset)))
        << "the local part, descriptor and all, copied as it stands";
  }
}

// zlib's output for a piece of zeros after a full flush, which forgets the
// window, is the same for every piece, so a stream of many gigabytes is made
// from a few compressed pieces.
std::string ZerosDeflated(uint64_t Length) {
  constexpr size_t kPiece = size_t{16} << 20;
  const std::string Zeros(kPiece, '\0');
  z_stream Stream{};
  deflateInit2(&Stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  auto Compress = [&](size_t Count, int Flush) {
    std::string Out(deflateBound(&Stream, Count) + 64, '\0');
    Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Zeros.data()));
    Stream.avail_in = static_cast<uInt>(Count);
    Stream.next_out = reinterpret_cast<Bytef*>(Out.data());
    Stream.avail_out = static_cast<uInt>(Out.size());
    deflate(&Stream, Flush);
    Out.resize(Out.size() - Stream.avail_out);
    return Out;
  };
  const std::string Piece = Compress(kPiece, Z_FULL_FLUSH);
  EXPECT_EQ(Compress(kPiece, Z_FULL_FLUSH), Piece) << "zlib repeats itself";
  std::string Out = Piece + Piece;
  uint64_t Done = 2 * kPiece;
  for (; Length - Done >= kPiece; Done += kPiece) Out += Piece;
  Out += Compress(static_cast<size_t>(Length - Done), Z_FINISH);
  deflateEnd(&Stream);
  return Out;
}

TEST(DeepScan, AnEntryOfMoreThan4GiBGetsZip64SizesInTheCentralDirectory) {
  const uint64_t Length = (uint64_t{4} << 30) + 12345;
  const std::string Data = ZerosDeflated(Length);
  // The CRC-32 of the zeros, by zlib, piece by piece.
  const std::string Zeros(1 << 20, '\0');
  uLong Crc = 0;
  for (uint64_t Done = 0; Done < Length; Done += Zeros.size())
    Crc = crc32(Crc, reinterpret_cast<const Bytef*>(Zeros.data()), static_cast<uInt>(std::min<uint64_t>(Zeros.size(), Length - Done)));
  for (const bool Deferred : {false, true}) {
    SCOPED_TRACE(Deferred ? "deferred, ZIP64 descriptor" : "ZIP64 local sizes");
    Bytes Image;
    AppendU32(Image, 0x04034B50);
    AppendU16(Image, 45);
    AppendU16(Image, Deferred ? kBit3 : 0);
    AppendU16(Image, kDeflated);
    AppendU32(Image, 0);  // time and date
    AppendU32(Image, Deferred ? 0 : static_cast<uint32_t>(Crc));
    AppendU32(Image, 0xFFFFFFFF);
    AppendU32(Image, 0xFFFFFFFF);
    AppendU16(Image, 9);
    AppendU16(Image, 20);
    Append(Image, "zeros.bin");
    AppendU16(Image, 0x0001);
    AppendU16(Image, 16);
    AppendU64(Image, Deferred ? 0 : Length);
    AppendU64(Image, Deferred ? 0 : Data.size());
    Append(Image, Data);
    if (Deferred) {
      AppendU32(Image, 0x08074B50);
      AppendU32(Image, static_cast<uint32_t>(Crc));
      AppendU64(Image, Data.size());
      AppendU64(Image, Length);
    }
    // Decoding 4 GiB from 4 MiB costs more than an image this small is
    // allowed: the limit is lifted for this one.
    Bytes Out;
    EXPECT_EQ(DeepFix(Image, &Out, 0, {1, INT64_MAX / 2}), (std::vector<TDeepReport>{{"zeros.bin", true, "", true}}));
    const auto Central = CentralEntries(Out);
    ASSERT_EQ(Central.size(), 1u);
    EXPECT_EQ(Central[0].Crc, Crc);
    EXPECT_EQ(Central[0].Compressed, Data.size());
    EXPECT_EQ(Central[0].Uncompressed, Length);
  }
}
