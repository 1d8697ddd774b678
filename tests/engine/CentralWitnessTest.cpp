// The archive's own central directory as the deep judge's second witness:
// entries whose local header was hit, recovered through it and proved; what
// it said carried into the new directory; and what must not change.

#include <gtest/gtest.h>

#include "engine/ZipFormat.h"
#include "tests/engine/DeepZipBytes.h"

namespace {

constexpr uint16_t kMadeByUnix30 = 0x031E;
constexpr uint32_t kMode0600 = 0100600u << 16;

struct TWitnessReport {
  std::string Name;
  bool OK;
  bool Central;  // kept through the central directory
  bool operator==(const TWitnessReport&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TWitnessReport& R) {
  return Out << "{\"" << R.Name << "\", " << R.OK << ", " << R.Central << "}";
}

// Local entries, then a central directory whose headers repeat each local
// header's fields and add made-by Unix, mode 0600 and a comment, then the end
// record with an archive comment. Offsets count from Base.
struct TArchive {
  Bytes Image;
  std::vector<size_t> Local;  // each entry's local header position
  size_t Directory = 0;       // where the central directory begins
};

TArchive ArchiveOf(const std::vector<TDeepSpec>& Specs, size_t Base = 0) {
  TArchive A;
  for (const auto& S : Specs) {
    A.Local.push_back(A.Image.size());
    A.Image = Plus(A.Image, DeepEntry(S));
  }
  A.Directory = A.Image.size();
  for (size_t I = 0; I < Specs.size(); ++I) {
    const uint8_t* L = &A.Image[A.Local[I]];
    Bytes C;
    AppendU32(C, 0x02014B50);
    AppendU16(C, kMadeByUnix30);
    C.insert(C.end(), L + 4, L + 26);  // version needed to uncompressed size
    AppendU16(C, static_cast<uint16_t>(Specs[I].Name.size()));
    AppendU16(C, 0);                   // extra field length
    AppendU16(C, 4);                   // comment length
    AppendU16(C, 0);                   // disk
    AppendU16(C, 0);                   // internal attributes
    AppendU32(C, kMode0600);
    AppendU32(C, static_cast<uint32_t>(Base + A.Local[I]));
    Append(C, Specs[I].Name);
    Append(C, "note");
    A.Image = Plus(A.Image, C);
  }
  Bytes End;
  AppendU32(End, 0x06054B50);
  AppendU32(End, 0);
  AppendU16(End, static_cast<uint16_t>(Specs.size()));
  AppendU16(End, static_cast<uint16_t>(Specs.size()));
  AppendU32(End, static_cast<uint32_t>(A.Image.size() - A.Directory));
  AppendU32(End, static_cast<uint32_t>(Base + A.Directory));
  AppendU16(End, 7);
  Append(End, "archive");
  A.Image = Plus(A.Image, End);
  return A;
}

const std::vector<TDeepSpec> kThree = {
    {.Name = "a.txt", .Content = std::string(3000, 'a') + "end", .Method = kDeflated},
    {.Name = "b.txt", .Content = "the middle entry, stored as it is", .Method = kStored},
    {.Name = "c.txt", .Content = Incompressible(4000), .Method = kDeflated},
};
const std::vector<TDeepSpec> kThreeDeflated = {
    {.Name = "a.txt", .Content = std::string(3000, 'a') + "end", .Method = kDeflated},
    {.Name = "b.txt", .Content = "the middle entry, deflated " + std::string(500, 'b'), .Method = kDeflated},
    {.Name = "c.txt", .Content = Incompressible(4000), .Method = kDeflated},
};

std::vector<TWitnessReport> Fix(Bytes& Image, Bytes& Output, TMendora::TWorkLimit Limit = {}) {
  std::vector<TWitnessReport> Reports;
  TMendora Engine(nullptr);
  Engine.Judge = TJudge::jdDeep;
  Engine.ProofLimit = Limit;
  Engine.OnEntryJudged = [&](TObject*, const TEntryReport& R) {
    Reports.push_back({std::string(R.Filename), R.OK, R.Witness != nullptr});
  };
  TBytesStream Input(Image);
  TMemoryStream Out;
  Engine.Fix(&Input, &Out);
  Output.assign(static_cast<uint8_t*>(Out.Memory()), static_cast<uint8_t*>(Out.Memory()) + Out.Size());
  return Reports;
}

// The new archive's central headers: name -> (version made by, external
// attributes, comment), and its own comment.
struct TCentralView {
  std::map<std::string, std::tuple<uint16_t, uint32_t, std::string>> Headers;
  std::string Comment;
};

TCentralView CentralOf(const Bytes& Archive) {
  TCentralView View;
  size_t End = Archive.size() - 22;
  while (GetU32(&Archive[End]) != 0x06054B50) --End;
  View.Comment.assign(Archive.begin() + static_cast<ptrdiff_t>(End + 22), Archive.end());
  size_t At = GetU32(&Archive[End + 16]);
  for (uint16_t I = 0; I < GetU16(&Archive[End + 10]); ++I) {
    EXPECT_EQ(GetU32(&Archive[At]), 0x02014B50u) << "central header " << I;
    const uint16_t N = GetU16(&Archive[At + 28]), M = GetU16(&Archive[At + 30]), K = GetU16(&Archive[At + 32]);
    const std::string Name(Archive.begin() + static_cast<ptrdiff_t>(At + 46), Archive.begin() + static_cast<ptrdiff_t>(At + 46 + N));
    const std::string Comment(Archive.begin() + static_cast<ptrdiff_t>(At + 46 + N + M),
                              Archive.begin() + static_cast<ptrdiff_t>(At + 46 + N + M + K));
    View.Headers[Name] = {GetU16(&Archive[At + 4]), GetU32(&Archive[At + 38]), Comment};
    // The local header it points to names the same entry.
    const uint32_t Local = GetU32(&Archive[At + 42]);
    EXPECT_EQ(GetU32(&Archive[Local]), 0x04034B50u) << Name;
    EXPECT_EQ(std::string(Archive.begin() + static_cast<ptrdiff_t>(Local + 30),
                          Archive.begin() + static_cast<ptrdiff_t>(Local + 30 + GetU16(&Archive[Local + 26]))),
              Name);
    At += 46 + N + M + K;
  }
  return View;
}

// The output read back by the deep judge itself: every entry proved.
void ExpectAllProved(Bytes Archive, const std::vector<std::string>& Names) {
  std::vector<TDeepReport> Expected;
  for (const auto& Name : Names) Expected.push_back({Name, true, "", true});
  EXPECT_EQ(DeepFix(Archive), Expected);
}

TEST(CentralWitness, RecoversAnEntryWhoseLocalHeaderFieldWasHit) {
  static const struct {
    const char* What;
    size_t Field;      // offset in the local header
    size_t Width;
    uint32_t Value;
    bool Reported;     // the damaged header is still found and reported
  } kCases[] = {
      {"signature", 0, 4, 0x11223344, false},
      {"version needed", 4, 2, 0xFFFF, true},
      {"flags: encrypted", 6, 2, 0x0001, true},
      {"method", 8, 2, 0x7777, true},
      {"CRC-32", 14, 4, 0xDEADBEEF, true},
      {"compressed size", 18, 4, 0x7FFFFFFF, true},
      {"uncompressed size", 22, 4, 3, true},
      {"name length", 26, 2, 0xFFFF, true},
      {"name length, small", 26, 2, 2, true},
      {"extra field length", 28, 2, 9, true},
  };
  for (const auto* Specs : {&kThree, &kThreeDeflated}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.What) + (Specs == &kThree ? ", stored" : ", deflated"));
      TArchive A = ArchiveOf(*Specs);
      for (size_t I = 0; I < c.Width; ++I) A.Image[A.Local[1] + c.Field + I] = static_cast<uint8_t>(c.Value >> (8 * I));
      Bytes Output;
      const auto Reports = Fix(A.Image, Output);
      ASSERT_FALSE(Reports.empty());
      EXPECT_EQ(Reports.back(), (TWitnessReport{"b.txt", true, true}));
      EXPECT_EQ(std::count_if(Reports.begin(), Reports.end(), [](const auto& R) { return R.OK; }), 3);
      EXPECT_EQ(Reports.size(), c.Reported ? 4u : 3u);
      ExpectAllProved(Output, {"a.txt", "c.txt", "b.txt"});
      const TCentralView View = CentralOf(Output);
      EXPECT_EQ(View.Headers.at("b.txt"), std::make_tuple(kMadeByUnix30, kMode0600, std::string("note")));
      EXPECT_EQ(View.Comment, "archive");
    }
  }
}

TEST(CentralWitness, FindsDataWhereOffsetsAreShiftedOrTheDirectoryIsCut) {
  static const struct {
    const char* What;
    size_t Stub;       // program bytes in front of the archive, not counted by its offsets
    bool CutEnd;       // the image ends inside the last central header
    bool Overwritten;  // the first central header's fields overwritten
  } kCases[] = {
      {"self-extracting stub in front", 5000, false, false},
      {"stub, and the directory cut in half", 5000, true, false},
      {"no stub, directory cut in half", 0, true, false},
      {"another header partly overwritten", 5000, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    TArchive A = ArchiveOf(kThreeDeflated);
    A.Image[A.Local[1] + 26] = 0xFF;  // b.txt's name length
    Bytes Image = Plus(Bytes(c.Stub, 0x90), A.Image);
    if (c.Overwritten) std::fill_n(Image.begin() + static_cast<ptrdiff_t>(c.Stub + A.Directory + 4), 30, 0xEE);
    if (c.CutEnd) Image.resize(c.Stub + A.Directory + 51 + 51 + 20);  // a's and b's headers whole, c's cut
    Bytes Output;
    const auto Reports = Fix(Image, Output);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back(), (TWitnessReport{"b.txt", true, true}));
    ExpectAllProved(Output, {"a.txt", "c.txt", "b.txt"});
    EXPECT_EQ(CentralOf(Output).Comment, c.CutEnd ? "" : "archive");
  }
}

TEST(CentralWitness, ChangesNothingWithoutADirectoryOrWhenEveryEntryIsKept) {
  {
    SCOPED_TRACE("the directory cut off: the damaged entry stays lost");
    TArchive A = ArchiveOf(kThreeDeflated);
    A.Image[A.Local[1] + 26] = 0xFF;
    A.Image.resize(A.Directory);
    Bytes Output;
    const auto Reports = Fix(A.Image, Output);
    EXPECT_EQ(std::count_if(Reports.begin(), Reports.end(), [](const auto& R) { return R.Central; }), 0);
    EXPECT_EQ(std::count_if(Reports.begin(), Reports.end(), [](const auto& R) { return R.OK; }), 2);
    // What no directory said: Unix, mode 0644, no comment.
    const TCentralView View = CentralOf(Output);
    EXPECT_EQ(View.Headers.at("a.txt"), std::make_tuple(kMadeByUnix30, 0100644u << 16, std::string()));
    EXPECT_EQ(View.Comment, "");
  }
  {
    SCOPED_TRACE("every entry kept: no witness, and what the directory said");
    TArchive A = ArchiveOf(kThree);
    Bytes Output;
    EXPECT_EQ(Fix(A.Image, Output),
              (std::vector<TWitnessReport>{{"a.txt", true, false}, {"b.txt", true, false}, {"c.txt", true, false}}));
    const TCentralView View = CentralOf(Output);
    for (const char* Name : {"a.txt", "b.txt", "c.txt"})
      EXPECT_EQ(View.Headers.at(Name), std::make_tuple(kMadeByUnix30, kMode0600, std::string("note"))) << Name;
    EXPECT_EQ(View.Comment, "archive");
  }
}

TEST(CentralWitness, TakesNothingFromTheDirectoryOfAnArchiveStoredInsideAnEntry) {
  // An archive stored as an entry, one byte of it flipped, the outer
  // directory cut off: the image ends with the inner archive's end record.
  // The outer entry fails, and neither the inner entries nor the inner
  // directory's headers may come out as entries of their own.
  TArchive Inner = ArchiveOf(kThree);
  const std::string InnerBytes(Inner.Image.begin(), Inner.Image.end());
  Bytes Image = DeepEntry({.Name = "inner.zip", .Content = InnerBytes, .Method = kStored});
  Image[DataStartOf(Image) + 40] ^= 0x01;  // inside a.txt's data
  Bytes Output;
  const auto Reports = Fix(Image, Output);
  EXPECT_EQ(std::count_if(Reports.begin(), Reports.end(), [](const auto& R) { return R.OK; }), 0);
  EXPECT_TRUE(Output.empty());
}

TEST(CentralWitness, AManyHeaderDirectoryStaysWithinTheWorkLimit) {
  // Headers of empty stored entries that prove anywhere, all pointing at
  // the same place: the first is kept, every further one overlaps it, and
  // the whole costs no more than the limit allows.
  TArchive A = ArchiveOf({{.Name = "x", .Content = "", .Method = kStored}});
  A.Image[A.Local[0]] = 0;  // no local header to be found
  Bytes Header(A.Image.begin() + static_cast<ptrdiff_t>(A.Directory), A.Image.end() - 29);
  Bytes Image(A.Image.begin(), A.Image.begin() + static_cast<ptrdiff_t>(A.Directory));
  for (int I = 0; I < 20000; ++I) Image = Plus(std::move(Image), Header);
  Bytes Output;
  const auto Reports = Fix(Image, Output, {.PerImageByte = 1, .Fixed = 0});
  EXPECT_LE(Reports.size(), 1u);
}

}  // namespace
