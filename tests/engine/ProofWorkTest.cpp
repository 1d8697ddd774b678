// The deep judge's work is charged as it is done: every proof pays for the
// bytes it read and the bytes it decoded, whatever its outcome, and once the
// charges pass the limit the rest of the image is judged by its structure.

#include <gtest/gtest.h>

#include "engine/EntryProof.h"
#include "tests/engine/DeepZipBytes.h"

namespace {

// A header with a one-byte name, method and flags as given, stated sizes
// (zeros for deferred data), an extra field of ExtraLength bytes.
Bytes Header(uint16_t Method, uint16_t Flags, uint32_t Compressed = 0, uint32_t Uncompressed = 0,
             uint16_t ExtraLength = 0, uint32_t Crc = 0x1234) {
  Bytes B;
  AppendU32(B, 0x04034B50);
  AppendU16(B, 20);
  AppendU16(B, Flags);
  AppendU16(B, Method);
  AppendU32(B, 0);  // time and date
  AppendU32(B, Crc);
  AppendU32(B, Compressed);
  AppendU32(B, Uncompressed);
  AppendU16(B, 1);
  AppendU16(B, ExtraLength);
  B.push_back('a');
  return B;
}

// Non-final deflate blocks of stored bytes, Count of them, 4 KiB each.
Bytes StoredBlocks(int Count) {
  Bytes B;
  for (int I = 0; I < Count; ++I) {
    B.push_back(0x00);
    AppendU16(B, 4096);
    AppendU16(B, static_cast<uint16_t>(~4096));
    B.resize(B.size() + 4096, 's');
  }
  return B;
}

Bytes FromString(const std::string& S) { return Bytes(S.begin(), S.end()); }

// Deferred deflate headers inside one another's streams: each stream begins
// with a non-final stored block whose last bytes are the next header, and
// goes on through the blocks of all the later ones, to the image's end.
Bytes Chain(int Count) {
  const size_t Fill = 500;
  Bytes B;
  for (int I = 0; I < Count; ++I) {
    B = Plus(B, Header(kDeflated, kBit3));
    B.push_back(0x00);
    AppendU16(B, static_cast<uint16_t>(Fill + 31));
    AppendU16(B, static_cast<uint16_t>(~(Fill + 31)));
    B.resize(B.size() + Fill, 'c');
  }
  return B;
}

const std::string kZeros = Deflated(std::string(size_t{4} << 20, '\0'), 9);  // 4 MiB of zeros

}  // namespace

TEST(ProofWork, EveryOutcomeIsChargedWhatWasReadAndDecoded) {
  const std::string Prose = [] {
    std::string S;
    for (int I = 0; I < 3000; ++I) S += "line " + std::to_string(I) + " of a text\n";
    return S;
  }();
  const Bytes Reserved = {0x07};  // a last block of the reserved type 3
  const struct {
    const char* What;
    Bytes Image;
    bool Cancelled;
    const char* Reason;
    int64_t LeastCost;
  } kCases[] = {
      {"ended", DeepEntry({"p.txt", Prose, kDeflated}), false, nullptr,
       static_cast<int64_t>(Deflated(Prose).size() + Prose.size())},
      {"corrupt after a long read", Plus(Plus(Header(kDeflated, 0, 8 * 4101 + 1, 100000), StoredBlocks(8)), Reserved),
       false, "data-corrupt", 2 * 8 * 4096},
      {"unended", Plus(Header(kDeflated, kBit3), StoredBlocks(8)), false, "data-outside", 2 * 8 * 4096},
      {"too long", Plus(Header(kDeflated, 0, static_cast<uint32_t>(kZeros.size()), 1 << 20), FromString(kZeros)),
       false, "size-mismatch", 1 << 20},
      {"a stored CRC", DeepEntry({"s.txt", Prose}), false, nullptr, static_cast<int64_t>(Prose.size())},
      {"a stored search that finds nothing", Plus(Header(kStored, kBit3), Bytes(50000, 'x')), false, "no-descriptor",
       50000 - 12},
      {"a descriptor search that finds nothing", Plus(Header(98, kBit3), Bytes(50000, 'x')), false, "no-descriptor",
       50000 - 4},
      {"cancelled", DeepEntry({"p.txt", Prose, kDeflated}), true, nullptr, 0},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    TEntryProver Prover(Case.Image.data(), static_cast<int64_t>(Case.Image.size()));
    const std::atomic<bool> Cancel{Case.Cancelled};
    const TEntryProof Proof = Prover.Prove(0, Cancel);
    EXPECT_GE(Proof.Cost, Case.LeastCost);
    EXPECT_FALSE(Proof.Exhausted);
    if (!Case.Cancelled) {
      EXPECT_STREQ(Proof.Reason, Case.Reason);
    } else {
      EXPECT_LT(Proof.Cost, 64 << 10) << "a cancelled proof stops before it has done much";
    }
  }
}

TEST(ProofWork, AProofStopsSoonAfterItsAllowanceIsSpent) {
  Bytes Image = Plus(Header(kDeflated, kBit3), FromString(kZeros));
  TEntryProver Prover(Image.data(), static_cast<int64_t>(Image.size()));
  const std::atomic<bool> Never{false};
  const TEntryProof Proof = Prover.Prove(0, Never, 100000);
  EXPECT_TRUE(Proof.Exhausted);
  EXPECT_GT(Proof.Cost, 100000);
  EXPECT_LT(Proof.Cost, 100000 + (128 << 10)) << "stopped within one step of the decoder";
}

// A crowd of headers of each costly kind, each of whose proofs would read the
// rest of the image or decode far more: as far as the allowance goes they are
// proved, then the rest is judged by structure, the same way on any number of
// threads, and every header is reported once.
TEST(ProofWork, ACrowdOfCostlyHeadersIsJudgedByStructurePastTheLimit) {
  auto Crowd = [](const Bytes& Block, int Count) {
    Bytes B;
    for (int I = 0; I < Count; ++I) B = Plus(B, Block);
    return B;
  };
  // Headers whose extra fields all end where one stream of zeros begins.
  auto Bombed = [] {
    const int Count = 300;
    Bytes B;
    for (int I = 0; I < Count; ++I) B = Plus(B, Header(kDeflated, kBit3, 0, 0, static_cast<uint16_t>((Count - 1 - I) * 31)));
    return Plus(B, FromString(kZeros));
  };
  const struct {
    const char* What;
    Bytes Image;
  } kCases[] = {
      {"unended deflate data running through the others", Chain(300)},
      {"stored data whose descriptor is gone", Crowd(Plus(Header(kStored, kBit3), Bytes(2000, 'x')), 300)},
      {"other methods whose descriptor is gone", Crowd(Plus(Header(98, kBit3), Bytes(2000, 'x')), 300)},
      {"a stream of zeros behind every header", Bombed()},
  };
  const TMendora::TWorkLimit Limit{4, 0};
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    Bytes Image = Plus(Case.Image, DeepEntry({"kept.txt", "intact at the end"}));
    const auto Reports = DeepFix(Image, nullptr, 0, Limit);
    ASSERT_GT(Reports.size(), 300u);
    const auto Proved = std::count_if(Reports.begin(), Reports.end() - 1, [](const auto& R) { return R.Proved; });
    EXPECT_LT(Proved, 40) << "only as many proofs as the allowance pays for";
    EXPECT_FALSE(Reports.back().Proved) << "the rest, judged by its structure";
    EXPECT_EQ(Reports.back().Name, "kept.txt");
    EXPECT_EQ(DeepFix(Image, nullptr, 2, Limit), Reports) << "the same verdicts on threads";
  }
}
