/*
 * Checks the signature search on its own, without an engine or streams. TSearchOver attaches a
 * search to an image and turns its results into optionals. One test pins the boundaries with
 * hand-placed signatures; the others use pseudo-random images and compare the fast search with a
 * plain byte-by-byte one, or the remembered descriptor positions with a new search. Two position
 * conventions meet here: a cursor names the last byte of the four being compared, while From names
 * the first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "engine/SignatureSearch.h"
#include "tests/engine/ZipBytes.h"

// The searches over one image, answering as optionals.
class TSearchOver {
 public:
  // Attach comes first, then the skip tables, before any query. Only a pointer and a size are
  // handed over; the images in these tests are named objects that outlive the wrapper.
  explicit TSearchOver(const Bytes& Image) {
    FSearch.Attach(Image.data(), static_cast<int64_t>(Image.size()));
    FSearch.BuildSkipTables();
  }
  // The search moves its cursor to the start of the signature it finds, here a local copy. Cursor
  // 3 compares bytes 0 to 3, so a signature may begin up to 3 bytes before the cursor: one at 10
  // is found from 13 but not from 14.
  std::optional<int64_t> Header(int64_t Cursor) const {
    if (FSearch.FindNextLocalHeader(Cursor)) return Cursor;
    return std::nullopt;
  }
  std::optional<int64_t> Descriptor(int64_t Cursor) const {
    if (FSearch.FindNextDataDescriptor(Cursor)) return Cursor;
    return std::nullopt;
  }
  // Not const, unlike the plain searches, because remembered positions can change from call to
  // call.
  std::optional<int64_t> DescriptorAfter(int64_t DataStart) {
    int64_t Found = 0;
    if (FSearch.DescriptorAfter(DataStart, Found)) return Found;
    return std::nullopt;
  }
  void ForgetBefore(int64_t Position) { FSearch.ForgetDescriptorsBefore(Position); }
  // From is the first byte where a signature may begin, and Limit is the end it must not pass: one
  // at 36 needs a Limit of at least 40. The result is -1 when there is none.
  int64_t DescriptorSignature(int64_t From, int64_t Limit = INT64_MAX) const {
    return FSearch.FindDescriptorSignature(From, Limit);
  }

 private:
  TSignatureSearch FSearch;
};

namespace {

const Bytes kHeader = {0x50, 0x4B, 0x03, 0x04};
const Bytes kDescriptor = {0x50, 0x4B, 0x07, 0x08};

Bytes Image(size_t Size, std::initializer_list<std::pair<size_t, const Bytes*>> Places) {
  // 0xAA occurs in neither signature, so the filler can't complete one by accident.
  Bytes B(Size, 0xAA);
  for (const auto& [At, What] : Places) std::copy(What->begin(), What->end(), B.begin() + At);
  return B;
}

}  // namespace

TEST(SignatureSearch, FindsTheFirstSignatureWithRoomAndNoOther) {
  // The first "PK" is a false start and the real header begins at 2; a skip of four bytes after
  // the mismatch would miss it.
  const Bytes PKPK = {0x50, 0x4B, 0x50, 0x4B, 0x03, 0x04};
  static const struct {
    const char* What;
    Bytes Image;
    bool Descriptor;  // which search
    int64_t Cursor;
    // A header counts with at least 31 bytes from its start to the end of the image, a descriptor
    // with 16: in 100 bytes the last valid starts are 69 and 84.
    std::optional<int64_t> Expected;
  } kCases[] = {
      {"shorter than a signature", Bytes{0x50, 0x4B, 0x03}, false, 3, std::nullopt},
      {"header at 0 is in the first window", Image(31, {{0, &kHeader}}), false, 3, 0},
      {"overlapping candidates", Image(33, {{0, &PKPK}}), false, 3, 2},
      {"3 bytes before the cursor", Image(100, {{10, &kHeader}}), false, 13, 10},
      {"4 bytes before the cursor", Image(100, {{10, &kHeader}}), false, 14, std::nullopt},
      {"header with 31 bytes of room", Image(100, {{69, &kHeader}}), false, 3, 69},
      {"header with 30 bytes of room", Image(100, {{70, &kHeader}}), false, 3, std::nullopt},
      {"a later header has even less room", Image(100, {{70, &kHeader}, {80, &kHeader}}), false, 3, std::nullopt},
      {"descriptor with 17 bytes of room", Image(100, {{83, &kDescriptor}}), true, 3, 83},
      {"descriptor ending the image", Image(100, {{84, &kDescriptor}}), true, 3, 84},
      {"descriptor one byte short", Image(100, {{85, &kDescriptor}}), true, 3, std::nullopt},
      {"each search knows only its own signature", Image(100, {{20, &kDescriptor}, {40, &kHeader}}), false, 3, 40},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    TSearchOver Probe(Case.Image);
    EXPECT_EQ(Case.Descriptor ? Probe.Descriptor(Case.Cursor) : Probe.Header(Case.Cursor), Case.Expected);
  }
}

// Bytes drawn mostly from the signatures' own letters, to give the skip
// tables every chance to jump over an occurrence.
static Bytes SignatureSoup(size_t Size, unsigned Seed) {
  // The standard fixes this generator's sequence, so a seed named in a failure gives the same
  // bytes again.
  std::mt19937 Random(Seed);
  const uint8_t Letters[] = {0x50, 0x4B, 0x03, 0x04, 0x07, 0x08, 0x00, 0x41};
  Bytes B(Size);
  for (auto& Byte : B) Byte = Letters[Random() % sizeof Letters];
  return B;
}

TEST(SignatureSearch, SkipTablesNeverJumpOverASignature) {
  for (unsigned Seed = 1; Seed <= 20; ++Seed) {
    SCOPED_TRACE(Seed);
    const Bytes B = SignatureSoup(4000, Seed);
    for (bool Descriptor : {false, true}) {
      const Bytes& Sig = Descriptor ? kDescriptor : kHeader;
      // Used as At + Room < size, so 30 asks for 31 bytes and 15 for 16. In 4000 bytes the last
      // starts are 3969 and 3984.
      const size_t Room = Descriptor ? 15 : 30;  // a descriptor may end the image
      std::vector<int64_t> Expected, Found;
      for (size_t At = 0; At + 4 <= B.size(); ++At)
        if (std::equal(Sig.begin(), Sig.end(), B.begin() + At) && At + Room < B.size())
          Expected.push_back(static_cast<int64_t>(At));
      TSearchOver Probe(B);
      int64_t Cursor = 3;
      while (auto At = Descriptor ? Probe.Descriptor(Cursor) : Probe.Header(Cursor)) {
        Found.push_back(*At);
        // At + 4 compares the bytes from At + 1 on; At + 3 would find the same signature again and
        // never end.
        Cursor = *At + 4;
      }
      EXPECT_EQ(Found, Expected);
    }
  }
}

// A scan forgets what lies behind the header it has come to; the answers for
// data starts after it stay those of a new search.
TEST(SignatureSearch, ForgettingWhatLiesBehindKeepsTheAnswersAhead) {
  for (unsigned Seed = 1; Seed <= 20; ++Seed) {
    SCOPED_TRACE(Seed);
    const Bytes B = SignatureSoup(3000, Seed);
    TSearchOver Probe(B);
    std::mt19937 Random(Seed);
    for (int64_t Header = 0; Header < static_cast<int64_t>(B.size()); Header += 1 + Random() % 40) {
      Probe.ForgetBefore(Header);
      for (int Query = 0; Query < 3; ++Query) {
        // 31 is the smallest distance from a header to its data: 30 fixed bytes and a one-byte
        // name. Later queries never go back before a forgotten position, since Header only grows.
        const int64_t DataStart = Header + 31 + static_cast<int64_t>(Random() % 200);
        ASSERT_EQ(Probe.DescriptorAfter(DataStart), Probe.Descriptor(DataStart)) << "data start " << DataStart;
      }
    }
  }
}

// The deep judge asks for descriptor signatures wherever they stand, with no
// room after them: each is found in turn, up to the image's last four bytes.
TEST(SignatureSearch, EveryDescriptorSignatureInsideTheImageIsFound) {
  for (unsigned Seed = 1; Seed <= 20; ++Seed) {
    SCOPED_TRACE(Seed);
    const Bytes B = SignatureSoup(4000 + Seed, Seed);
    std::vector<int64_t> Expected, Found;
    for (size_t At = 0; At + 4 <= B.size(); ++At)
      if (std::equal(kDescriptor.begin(), kDescriptor.end(), B.begin() + At)) Expected.push_back(static_cast<int64_t>(At));
    TSearchOver Probe(B);
    // The step is At + 1 here, not At + 4, because From is a start and not a cursor.
    for (int64_t At = Probe.DescriptorSignature(0); At >= 0; At = Probe.DescriptorSignature(At + 1)) Found.push_back(At);
    EXPECT_EQ(Found, Expected);
  }
  const Bytes AtTheEnd = Image(40, {{36, &kDescriptor}});
  EXPECT_EQ(TSearchOver(AtTheEnd).DescriptorSignature(37), -1) << "none begins at or after From";
  EXPECT_EQ(TSearchOver(AtTheEnd).DescriptorSignature(36), 36);
  EXPECT_EQ(TSearchOver(AtTheEnd).DescriptorSignature(0, 39), -1) << "one that ends past Limit";
  EXPECT_EQ(TSearchOver(AtTheEnd).DescriptorSignature(0, 40), 36);
}

// The remembered descriptor positions must answer exactly as a new search
// would, in whatever order the data starts are asked for.
TEST(SignatureSearch, RememberedDescriptorsAnswerAsASearchWould) {
  for (unsigned Seed = 1; Seed <= 20; ++Seed) {
    SCOPED_TRACE(Seed);
    const Bytes B = SignatureSoup(3000, Seed);
    // One probe serves all 300 queries, so that positions remembered from earlier ones are in
    // play.
    TSearchOver Probe(B);
    std::mt19937 Random(Seed);
    for (int Query = 0; Query < 300; ++Query) {
      // Starts range from 31 to 3070, beyond the 3000 bytes, so queries past the end, where both
      // must find nothing, are covered too.
      const int64_t DataStart = 31 + static_cast<int64_t>(Random() % (B.size() + 40));
      ASSERT_EQ(Probe.DescriptorAfter(DataStart), Probe.Descriptor(DataStart)) << "data start " << DataStart;
    }
  }
}
