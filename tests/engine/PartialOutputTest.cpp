/*
 * Checks what a partial recovery leaves behind: the map of byte statuses, its text form, and the
 * files written beside it. The map tests build ranges in order of position and compare them
 * directly or byte by byte. The later tests turn entry names into path parts, then create files
 * from such parts in a scratch folder that already holds links and taken names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "base/Exceptions.h"
#include "engine/MapFile.h"
#include "engine/PartialFolder.h"
#include "engine/PartialMap.h"
#include "engine/SafeName.h"
#include "tests/engine/CodecFixtures.h"

namespace {

using S = TByteStatus;

// Expands the ranges to one status per byte, so maps with different range borders can be compared
// by index. An index equals a position only because the ranges leave no gaps and start at 0.
std::vector<TByteStatus> PerByte(const TPartialMap& Map) {
  std::vector<TByteStatus> Out;
  for (const TByteRange& R : Map.Ranges()) Out.insert(Out.end(), R.Length, R.Status);
  return Out;
}

}  // namespace

TEST(PartialMap, MergesFillsAndDowngrades) {
  TPartialMap Map;
  Map.Add(0, 10, S::bsDecoded);
  Map.Add(10, 5, S::bsDecoded);   // joins the last range
  Map.Add(20, 5, S::bsDecoded);   // 15 to 20 become missing
  // Splits the range 20 to 25: two bytes stay decoded, and the three from 22 on become unproved.
  Map.Downgrade(22, S::bsUnproved);
  Map.Extend(30);
  const std::vector<TByteRange> Expected = {{0, 15, S::bsDecoded},
                                            {15, 5, S::bsMissing},
                                            {20, 2, S::bsDecoded},
                                            {22, 3, S::bsUnproved},
                                            {25, 5, S::bsMissing}};
  EXPECT_EQ(Map.Ranges(), Expected);
  // 15 + 2 bytes decoded; the gap and the extended tail give 5 + 5 missing.
  EXPECT_EQ(Map.Count(S::bsDecoded), 17u);
  EXPECT_EQ(Map.Count(S::bsMissing), 10u);
}

// Past its cap the map coarsens, and a byte's status only ever gets worse.
TEST(PartialMap, CapNeverClaimsABetterStatus) {
  std::mt19937 Random(5);
  // Fine's cap is far above the 5000 ranges added, so it stays exact and serves as the reference
  // for Capped.
  TPartialMap Fine(1 << 20), Capped(64);
  uint64_t At = 0;
  for (int I = 0; I < 5000; ++I) {
    const uint64_t Length = 1 + Random() % (I % 7 == 0 ? 500 : 8);
    const S Status = static_cast<S>(Random() % 3);
    Fine.Add(At, Length, Status);
    Capped.Add(At, Length, Status);
    At += Length;
  }
  EXPECT_LE(Capped.Ranges().size(), 64u);
  const std::vector<S> A = PerByte(Fine), B = PerByte(Capped);
  ASSERT_EQ(A.size(), B.size());
  // Compares enum values, so this relies on a worse status having the greater number.
  for (size_t I = 0; I < A.size(); ++I) ASSERT_GE(B[I], A[I]) << I;
}

// The map is one that GNU ddrescue's own reader takes, with the statuses
// and sizes it counts.
TEST(MapFile, IsReadByDdrescuelog) {
  TPartialResult Result;
  Result.Map.Add(0, 0x1000, S::bsDecoded);
  Result.Map.Add(0x1000, 0x200, S::bsMissing);
  Result.Map.Add(0x1200, 0x300, S::bsUnproved);
  Result.Map.Add(0x1500, 0x10000, S::bsDecoded);
  Result.Placement = TPlacement::plFromEnd;
  // The newline in the name must become a question mark, or the rest of the name would start a
  // line of its own in the map.
  const std::string Text = MapFileText(Result, "dir/na\nme.bin");
  EXPECT_NE(Text.find("0x00001000  0x00000200  -\n"), std::string::npos);
  EXPECT_NE(Text.find("0x00001200  0x00000300  *\n"), std::string::npos);
  EXPECT_NE(Text.find("# Entry: dir/na?me.bin\n"), std::string::npos);

  TTempFolder Folder;
  WriteWhole(Folder / "entry.map", Text);
  // -t: totals; -A: the map again as ddrescuelog would write it.
  ASSERT_TRUE(Shell("ddrescuelog -t '" + Folder / "entry.map" + "' > '" + Folder / "totals" + "'"));
  const std::string Totals = ReadWhole(Folder / "totals");
  // The totals follow from the ranges above: 0x200 is 512 missing, 0x300 is 768 unproved, and
  // 0x1000 + 0x10000 is 69632 decoded.
  EXPECT_NE(Totals.find("bad-sector:      512 B"), std::string::npos) << Totals;
  EXPECT_NE(Totals.find("non-trimmed:      768 B"), std::string::npos) << Totals;
  EXPECT_NE(Totals.find("rescued:    69632 B"), std::string::npos) << Totals;
}

TEST(SafeName, KeepsEveryNameInsideTheFolder) {
  // The control bytes case passes its length, 9, because a zero byte lies inside it. The C1
  // literal is split so that the digits 31 don't join the hex escape.
  static const struct {
    const char* What;
    std::string Name;
    std::vector<std::string> Expected;
  } kCases[] = {
      {"plain", "docs/read me.txt", {"docs", "read me.txt"}},
      {"absolute", "/etc/passwd", {"etc", "passwd"}},
      {"up and out", "../../etc/x", {"etc", "x"}},
      {"up in the middle", "a/../../b", {"a", "b"}},
      {"empty and dot parts", "a//./b/", {"a", "b"}},
      {"nothing left", "/../.", {}},
      {"control bytes", std::string("a\x1B[2Jb\0c\x7F", 9), {"a_[2Jb_c_"}},
      {"C1 control in UTF-8", "x\xC2\x9B" "31my", {"x_31my"}},
      {"other bytes kept", "caf\xE9/\xE2\x82\xAC.txt", {"caf\xE9", "\xE2\x82\xAC.txt"}},
      {"backslash is a byte", "..\\..\\x", {"..\\..\\x"}},
      {"long part", std::string(300, 'n'), {std::string(kMaxPart, 'n')}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(SafeRelativePath(C.Name), C.Expected);
  }
  // Makes 1001 parts, which must be cut to exactly kMaxDepth.
  std::string Deep;
  for (int I = 0; I < 1000; ++I) Deep += "d/";
  const std::vector<std::string> Parts = SafeRelativePath(Deep + "f");
  EXPECT_EQ(Parts.size(), kMaxDepth);
  EXPECT_LE(Parts.back().size(), kMaxPart);
}

// Files go into the folder only, new, each name taken once; links and
// files in the way are not followed or written.
TEST(PartialFolder, CreatesOnlyNewFilesInside) {
  TTempFolder Scratch;
  const std::string Out = Scratch / "out";
  WriteWhole(Scratch / "outside/secret", "keep");
  WriteWhole(Out + "/taken.txt.map", "someone's");
  WriteWhole(Out + "/file", "a file where a folder is wanted");
  // The links must exist, or the cases that go through them would prove nothing.
  ASSERT_EQ(symlink((Scratch / "outside").c_str(), (Out + "/link").c_str()), 0);
  ASSERT_EQ(symlink((Scratch / "outside/secret").c_str(), (Out + "/secret").c_str()), 0);

  TPartialFolder Folder(Out);
  // The order matters: the second case collides with the file made by the first. The suffix goes
  // before the extension, and on whichever part is blocked, folder or file.
  static const struct {
    std::vector<std::string> Parts;
    std::string Made;
  } kCases[] = {
      {{"a", "b.txt"}, "a/b.txt"},
      {{"a", "b.txt"}, "a/b~1.txt"},        // the same name again
      {{"taken.txt"}, "taken~1.txt"},       // its map's name is taken
      {{"link", "secret"}, "link~1/secret"},  // a link is no folder to go through
      {{"secret"}, "secret~1"},             // nor a file to write through
      {{"file", "x"}, "file~1/x"},
      {{".hidden"}, ".hidden"},
      {{}, "entry-7"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Made);
    // The second argument names the file when no parts are left, as in the last case.
    TPartialFile File = Folder.Create(C.Parts, "entry-7");
    EXPECT_EQ(File.RelativePath(), C.Made);
    const uint8_t Data[] = {'h', 'i'};
    // Writing at 4 leaves a gap that must read as zeros, and finishing at 8 adds two more zeros
    // after the data.
    File.Write(4, Data, 2);
    File.Finish(8, "map\n");
  }
  EXPECT_EQ(ReadWhole(Out + "/a/b~1.txt"), std::string("\0\0\0\0hi\0\0", 8));
  EXPECT_EQ(ReadWhole(Out + "/a/b~1.txt.map"), "map\n");
  // What lay outside the folder or was there before must be unchanged after all the cases.
  EXPECT_EQ(ReadWhole(Scratch / "outside/secret"), "keep");
  EXPECT_EQ(ReadWhole(Out + "/taken.txt.map"), "someone's");
  EXPECT_FALSE(std::filesystem::exists(Scratch / "outside/link~1"));
  // With several missing levels above it, the folder must fail on construction, before a file is
  // asked for.
  EXPECT_THROW(TPartialFolder(Scratch / "no/such/parent"), EFCreateError);
}
