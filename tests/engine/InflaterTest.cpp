#include <gtest/gtest.h>

#include "engine/Inflater.h"
#include "tests/engine/DeepZipBytes.h"

namespace {

using TStatus = TInflater::TStatus;
const std::atomic<bool> kGoOn{false};

// Decodes with a meter of its own, which it hands back through Spent.
TInflater::TResult Inflate(TInflater& Inflater, const uint8_t* Data, uint64_t Available, uint64_t MaxProduced,
                           int64_t* Spent = nullptr, int64_t Allowance = INT64_MAX) {
  TWorkMeter Meter(kGoOn, Allowance);
  const auto Result = Inflater.Inflate(Data, Available, MaxProduced, Meter);
  if (Spent) *Spent = Meter.Spent();
  return Result;
}

const uint8_t* At(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }

std::string Mixed() {
  std::string S;
  for (int I = 0; I < 3000; ++I) S += "record " + std::to_string(I * 7919 % 1000) + (I % 3 ? ";" : "\n");
  return S + Incompressible(70000);  // past the 32 KiB window and several output buffers
}

}  // namespace

TEST(Inflater, EndsWhereTheStreamEndsWithTheLengthAndCrcOfWhatItHolds) {
  const std::string Contents[] = {"", "a", std::string(100000, 'z'), Incompressible(200000), Mixed()};
  TInflater Inflater;  // one decoder for every stream in turn
  for (const auto& Content : Contents) {
    SCOPED_TRACE("content of " + std::to_string(Content.size()) + " bytes");
    const std::string Stream = Deflated(Content, 9);
    const std::string Image = Stream + "PK\x07\x08 and whatever follows";
    const auto Result = Inflate(Inflater, At(Image), Image.size(), UINT64_MAX);
    EXPECT_EQ(Result.Status, TStatus::isEnded);
    EXPECT_EQ(Result.Consumed, Stream.size());
    EXPECT_EQ(Result.Produced, Content.size());
    EXPECT_EQ(Result.Crc, Crc32Of(Content));
  }
}

TEST(Inflater, EveryShortenedStreamIsUnended) {
  const std::string Stream = Deflated(Mixed().substr(0, 20000));
  TInflater Inflater;
  for (size_t Length = 0; Length < Stream.size(); ++Length) {
    const auto Result = Inflate(Inflater, At(Stream), Length, UINT64_MAX);
    ASSERT_EQ(Result.Status, TStatus::isUnended) << "cut to " << Length << " bytes";
  }
}

TEST(Inflater, StopsOnBrokenDataTooMuchOutputAndCancel) {
  const std::string Content = Mixed();
  const std::string Stream = Deflated(Content);
  TInflater Inflater;
  std::string Broken = Stream;
  Broken[0] = '\xFF';  // block type 3 does not exist
  EXPECT_EQ(Inflate(Inflater, At(Broken), Broken.size(), UINT64_MAX).Status, TStatus::isCorrupt);
  EXPECT_EQ(Inflate(Inflater, At(Stream), Stream.size(), Content.size() - 1).Status, TStatus::isTooLong);
  EXPECT_EQ(Inflate(Inflater, At(Stream), Stream.size(), Content.size()).Status, TStatus::isEnded);
  const std::atomic<bool> Cancel{true};
  TWorkMeter Cancelled(Cancel);
  EXPECT_EQ(Inflater.Inflate(At(Stream), Stream.size(), UINT64_MAX, Cancelled).Status, TStatus::isStopped);
}

// Whatever the outcome, the meter is charged every byte read and every byte
// decoded, as the decoding goes: a stream that breaks, never ends or decodes
// to too much costs what it took, and an allowance stops the decoding soon
// after it is spent.
TEST(Inflater, ChargesWhatItReadAndDecodedWhateverTheOutcome) {
  const std::string Content = Mixed();
  const std::string Stream = Deflated(Content);
  // A stream of non-final stored blocks with a block of the reserved type 3
  // after them: it breaks only once all of them are read.
  std::string StoredThenBroken;
  for (int I = 0; I < 8; ++I) StoredThenBroken += std::string("\x00\x00\x10\xFF\xEF", 5) + std::string(4096, 's');
  StoredThenBroken += "\x07";
  const std::string Zeros = Deflated(std::string(8 << 20, '\0'), 9);
  const struct {
    const char* What;
    const std::string* Data;
    uint64_t Available, MaxProduced;
    int64_t Allowance;
    TStatus Status;
    int64_t LeastCost, MostCost;  // what the meter must show
  } kCases[] = {
      {"ended", &Stream, Stream.size(), UINT64_MAX, INT64_MAX, TStatus::isEnded,
       int64_t(Stream.size() + Content.size()), int64_t(Stream.size() + Content.size() + 8)},
      {"broken after a long read", &StoredThenBroken, StoredThenBroken.size(), UINT64_MAX, INT64_MAX,
       TStatus::isCorrupt, 2 * 8 * 4096, int64_t(StoredThenBroken.size() + 8 * 4096)},
      {"unended", &Stream, Stream.size() / 2, UINT64_MAX, INT64_MAX, TStatus::isUnended,
       int64_t(Stream.size() / 2), int64_t(Stream.size() / 2 + Content.size())},
      {"too long", &Zeros, Zeros.size(), 1 << 20, INT64_MAX, TStatus::isTooLong, 1 << 20, (1 << 20) + (64 << 10) + int64_t(Zeros.size())},
      {"stopped by its allowance", &Zeros, Zeros.size(), UINT64_MAX, 1 << 20, TStatus::isStopped, (1 << 20) + 1,
       (1 << 20) + (64 << 10) + int64_t(Zeros.size())},
  };
  TInflater Inflater;
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.What);
    int64_t Spent = 0;
    const auto Result = Inflate(Inflater, At(*Case.Data), Case.Available, Case.MaxProduced, &Spent, Case.Allowance);
    EXPECT_EQ(Result.Status, Case.Status);
    EXPECT_GE(Spent, Case.LeastCost);
    EXPECT_LE(Spent, Case.MostCost);
    EXPECT_GE(Result.Consumed, 1u) << "what it read is told whatever the outcome";
  }
}

TEST(Inflater, Crc32ChainsAsZlibsDoes) {
  const std::string Content = Mixed();
  uint32_t Crc = 0;
  for (size_t Done = 0; Done < Content.size(); Done += 777)
    Crc = UpdateCrc32(Crc, At(Content) + Done, std::min<size_t>(777, Content.size() - Done));
  EXPECT_EQ(Crc, Crc32Of(Content));
  EXPECT_EQ(UpdateCrc32(0, nullptr, 0), 0u);
}
