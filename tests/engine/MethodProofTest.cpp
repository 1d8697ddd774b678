// The deep judge's proofs through the method decoders: entries of bzip2,
// LZMA, xz, zstd and Deflate64 proved by CRC-32 and sizes, with their sizes
// stated or deferred to a descriptor; damage found; streams the decoders
// refuse judged by their structure; decoded bytes charged to the work limit.

#include <gtest/gtest.h>

#include "engine/MethodDecoders.h"
#include "tests/engine/DeepZipBytes.h"
#include "tests/engine/StreamWriters.h"

namespace {

TDeepReport Ok(const std::string& Name, bool Proved = true) { return {Name, true, "", Proved}; }

const std::string kWords = [] {
  std::string S;
  for (int I = 0; I < 3000; ++I) S += "word" + std::to_string(I * 7919 % 1000) + (I % 13 ? " " : "\n");
  return S;
}();

TDeepSpec Packed(const std::string& Name, uint16_t Method, const std::string& Data, bool Deferred = false,
                 uint16_t Flags = 0) {
  TDeepSpec S{Name, kWords, Method};
  S.Raw = Data;
  S.Deferred = Deferred;
  S.MoreFlags = Flags;
  return S;
}

const TDeepSpec kNext{"next.txt", "the entry after", kDeflated};

}  // namespace

TEST(MethodProof, EveryMethodWithADecoderIsProvedStatedOrDeferred) {
  const struct {
    const char* What;
    uint16_t Method;
    std::string Data;
    uint16_t Flags;
  } kMethods[] = {
      {"bzip2", kMethodBzip2, Bzip2ed(kWords), 0},
      {"LZMA with its end marker", kMethodLzma, ZipLzma(kWords, true), 2},
      {"xz", kMethodXz, Xzed(kWords), 0},
      {"zstd", kMethodZstd, Zstded(kWords), 0},
  };
  for (const auto& M : kMethods) {
    SCOPED_TRACE(M.What);
    for (const bool Deferred : {false, true}) {
      SCOPED_TRACE(Deferred ? "deferred" : "stated");
      Bytes Image = Plus(DeepEntry(Packed("m", M.Method, M.Data, Deferred, M.Flags)), DeepEntry(kNext));
      EXPECT_EQ(DeepFix(Image), (std::vector<TDeepReport>{Ok("m"), Ok("next.txt")}));

      // A byte changed in the middle of the data: never kept.
      Bytes Damaged = Image;
      Damaged[DataStartOf(Damaged) + M.Data.size() / 2] ^= 0x55;
      const auto Reports = DeepFix(Damaged);
      ASSERT_GE(Reports.size(), 2u);
      EXPECT_FALSE(Reports[0].OK);
      EXPECT_TRUE(Reports[0].Proved);
      EXPECT_EQ(Reports.back(), Ok("next.txt"));
    }
  }
}

TEST(MethodProof, LzmaWithoutItsEndMarkerEndsAtTheStatedSize) {
  Bytes Image = DeepEntry(Packed("m", kMethodLzma, ZipLzma(kWords, false)));
  EXPECT_EQ(DeepFix(Image), (std::vector<TDeepReport>{Ok("m")}));
}

TEST(MethodProof, AStreamThatAsksForTooLargeAWindowIsJudgedByItsStructure) {
  const std::string Data = ZipLzma(kWords, true, 1u << 30);  // a 1 GiB dictionary
  Bytes Image = DeepEntry(Packed("m", kMethodLzma, Data, false, 2));
  EXPECT_EQ(DeepFix(Image), (std::vector<TDeepReport>{Ok("m", false)}));
}

// A small stream that decodes to 64 MiB: its proof is charged what it
// decodes, so a tight limit leaves it to the structural judge.
TEST(MethodProof, DecodedBytesAreChargedToTheWorkLimit) {
  const std::string Zeros(64 << 20, '\0');
  TDeepSpec S{"bomb", Zeros, kMethodZstd};
  S.Raw = Zstded(Zeros, 19);
  ASSERT_LT(S.Raw.size(), 64u << 10);
  Bytes Image = DeepEntry(S);
  EXPECT_EQ(DeepFix(Image), (std::vector<TDeepReport>{Ok("bomb")}));
  EXPECT_EQ(DeepFix(Image, nullptr, 0, TMendora::TWorkLimit{16, 1 << 20}), (std::vector<TDeepReport>{Ok("bomb", false)}));
}
