/*
 * Runs small ZIP images built in memory through the engine and checks the verdict on the local
 * entries found in them. Helpers build the images, then overwrite bytes, cut the tail or append to
 * it, so a case sits right at the edge of one rule. The first two tests compare the whole list of
 * reports, so a missing, extra or reordered entry fails too. The last one listens to the engine's
 * callback, which also carries the failed check's reason and the entry's offset.
 */
#include <gtest/gtest.h>

#include "tests/engine/ZipBytes.h"

namespace {

using Reports = std::vector<TReport>;

Bytes Two() { return Entries({{"a.txt", "hello"}, {"b.txt", "world"}}); }
Bytes One(const TEntrySpec& E) { return LocalEntry(E); }
// Works on its own copy and keeps the length; At plus the number of values must stay within the
// image, as nothing checks it.
Bytes With(Bytes B, size_t At, std::initializer_list<uint8_t> Values) {
  std::copy(Values.begin(), Values.end(), B.begin() + At);
  return B;
}

// Offsets within a local header, used as offsets into the image, so With changes the first entry
// and needs its header at 0. The compressed size is at 18 and the uncompressed one at 22, four
// bytes each, little-endian.
constexpr size_t kNameLengthAt = 26, kSizesAt = 18, kNameAt = 30;
std::string Text(const Bytes& B) { return std::string(B.begin(), B.end()); }

const Bytes kOneMore = {0xEE};
const std::string k80(80, 'n');

}  // namespace

// An intact entry is skipped whole, but a damaged one is not: its claimed size can't be relied on,
// so headers inside its data are still judged, as the "outer.zip" pair shows.
TEST(EntryScan, JudgesEachEntryByItsHeaderNameExtentAndDescriptor) {
  static const struct {
    const char* What;
    Bytes Image;
    Reports Expected;
  } kCases[] = {
      {"two intact entries", Two(), {{"a.txt", true}, {"b.txt", true}}},
      {"a stub in front is passed over", Plus(Bytes(4096, 0x90), Two()), {{"a.txt", true}, {"b.txt", true}}},
      {"no name", With(Two(), kNameLengthAt, {0, 0}), {{"", false}, {"b.txt", true}}},
      {"an 80-byte name", One({k80, "x"}), {{k80, true}}},
      {"an 81-byte name", One({k80 + "n", "x"}), {{"", false}}},
      {"a zero byte in the name", With(Two(), kNameAt + 1, {0x00}), {{"", false}, {"b.txt", true}}},
      {"a 0x1F byte in the name", With(Two(), kNameAt + 4, {0x1F}), {{"", false}, {"b.txt", true}}},
      {"blank, 0x7F and 0xE9 pass", One({" a\x7F\xE9 ", "x"}), {{" a\x7F\xE9 ", true}}},
      {"the smallest intact entry ends the image", One({"a", ""}), {{"a", true}}},
      {"a header 30 bytes before the end is not reported", Cut(One({"a", ""}), 1), {}},
      {"the name runs past the end", With(Cut(One({"abcdef", ""}), 5), kNameLengthAt, {40}), {{"", false}}},
      {"the data runs past the end", Cut(One({"a.txt", "hello"}), 1), {{"a.txt", false}}},
      {"the data ends exactly at the end", One({"a.txt", "hello"}), {{"a.txt", true}}},
      {"compressed one above uncompressed", With(One({"a.txt", "hello"}), kSizesAt, {6}), {{"a.txt", false}}},
      {"sizes of all ones", With(One({"a.txt", "hello"}), kSizesAt, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       {{"a.txt", false}}},
      {"a descriptor right after the data", Plus(One({"d.bin", "data", kBit3}), kOneMore), {{"d.bin", true}}},
      {"a descriptor ending the image", One({"d.bin", "data", kBit3}), {{"d.bin", true}}},
      {"no descriptor after the data", Plus(Cut(One({"d.bin", "data", kBit3}), 16), Bytes(40, 0)),
       {{"d.bin", false}}},
      {"a descriptor signature inside the data stops the search",
       Plus(One({"d.bin", std::string("ab") + "PK\x07\x08" + "cd", kBit3}), kOneMore), {{"d.bin", false}}},
      {"a header inside intact data is never looked at",
       One({"outer.zip", Text(LocalEntry({"inner", "x"}))}),
       {{"outer.zip", true}}},
      {"a header inside damaged data is judged after it",
       Cut(One({"outer.zip", Text(LocalEntry({"inner", "x"})) + "!"}),
           1),
       {{"outer.zip", false}, {"inner", true}}},
      {"a header in the last 3 bytes of an intact entry",
       [] {
         // Entry a has its data at 30 + 5 = 35 and b starts at 38. Erasing 35 to 37 moves b's
         // signature to 35, which a still claims as its 3 bytes of data ending at 38; the search
         // resumes at 38 - 3 = 35 and finds b.
         Bytes B = Entries({{"a.txt", "hel"}, {"b.txt", "world"}});
         B.erase(B.begin() + 35, B.begin() + 38);  // b's signature now overlaps a's data
         B[18] = B[22] = 3;
         return B;
       }(),
       {{"a.txt", true}, {"b.txt", true}}},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Case.Image;
    EXPECT_EQ(FixImage(Image), Case.Expected);
  }
}

TEST(EntryScan, AHeaderFourBytesIntoTheLastOfAnEntryIsNotLookedAt) {
  // The next search begins 3 bytes before the end of an intact entry, so a
  // signature that begins 4 bytes before it stays unseen.
  Bytes B = Entries({{"a.txt", "hello"}});
  const Bytes Next = LocalEntry({"b.txt", "world"});
  // The entry is 30 + 5 + 5 = 40 bytes, so b's signature lands at 36 while a still claims data up
  // to 40. The search resumes at 37, one byte too late.
  B.resize(B.size() - 4);
  B.insert(B.end(), Next.begin(), Next.end());
  B[18] = B[22] = 5;
  EXPECT_EQ(FixImage(B), (Reports{{"a.txt", true}}));
}

TEST(EntryScan, NamesTheFirstCheckThatFailed) {
  // The last row writes 4 at 18 + 4 = 22, so the uncompressed size falls below the 5 compressed
  // bytes.
  static const struct {
    const char* Reason;
    Bytes Image;
  } kCases[] = {
      {nullptr, One({"a.txt", "hello"})},
      {"name-missing", With(One({"a.txt", "hello"}), kNameLengthAt, {0, 0})},
      {"name-too-long", One({k80 + "n", "x"})},
      {"name-outside", With(Cut(One({"abcdef", ""}), 5), kNameLengthAt, {40})},
      {"name-control", With(One({"a.txt", "hello"}), kNameAt + 1, {0x1F})},
      {"no-descriptor", Plus(Cut(One({"d.bin", "data", kBit3}), 16), Bytes(40, 0))},
      {"descriptor-misplaced", Plus(One({"d.bin", std::string("ab") + "PK\x07\x08" + "cd", kBit3}), kOneMore)},
      {"data-outside", Cut(One({"a.txt", "hello"}), 1)},
      {"sizes-implausible", With(One({"a.txt", "hello"}), kSizesAt + 4, {4})},
  };
  for (const auto& Case : kCases) {
    // A std::string can't be built from a null pointer, so an intact entry gets a text of its own
    // here and in the callback.
    const std::string Expected = Case.Reason ? Case.Reason : "(intact)";
    SCOPED_TRACE(Expected);
    std::vector<TEntryReport> Reports;
    std::vector<std::string> Reasons;
    TMendora Engine(nullptr);
    Engine.OnEntryJudged = [&](TObject*, const TEntryReport& R) {
      Reports.push_back(R);
      Reasons.push_back(R.Reason ? R.Reason : "(intact)");
      EXPECT_EQ(R.OK, R.Reason == nullptr);
      EXPECT_FALSE(R.Proved) << "the structural judge decodes nothing";
    };
    // Seven bytes in front make the expected offset differ from 0, which an unset field could
    // match by chance.
    Bytes Image = Plus(Bytes(7, 0x90), Case.Image);
    TBytesStream Input(Image);
    TMemoryStream Out;
    Engine.Fix(&Input, &Out);
    EXPECT_EQ(Reasons, std::vector<std::string>{Expected});
    // EXPECT_EQ lets the test go on after a failure, so the list may be empty here.
    if (!Reports.empty()) {
      EXPECT_EQ(Reports[0].Offset, 7);
    }
  }
}
