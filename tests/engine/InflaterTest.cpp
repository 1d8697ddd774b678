#include <gtest/gtest.h>

#include "engine/Inflater.h"
#include "tests/engine/DeepZipBytes.h"

namespace {

using TStatus = TInflater::TStatus;
const std::atomic<bool> kGoOn{false};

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
    const auto Result = Inflater.Inflate(At(Image), Image.size(), UINT64_MAX, kGoOn);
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
    const auto Result = Inflater.Inflate(At(Stream), Length, UINT64_MAX, kGoOn);
    ASSERT_EQ(Result.Status, TStatus::isUnended) << "cut to " << Length << " bytes";
  }
}

TEST(Inflater, StopsOnBrokenDataTooMuchOutputAndCancel) {
  const std::string Content = Mixed();
  const std::string Stream = Deflated(Content);
  TInflater Inflater;
  std::string Broken = Stream;
  Broken[0] = '\xFF';  // block type 3 does not exist
  EXPECT_EQ(Inflater.Inflate(At(Broken), Broken.size(), UINT64_MAX, kGoOn).Status, TStatus::isCorrupt);
  EXPECT_EQ(Inflater.Inflate(At(Stream), Stream.size(), Content.size() - 1, kGoOn).Status, TStatus::isTooLong);
  EXPECT_EQ(Inflater.Inflate(At(Stream), Stream.size(), Content.size(), kGoOn).Status, TStatus::isEnded);
  const std::atomic<bool> Cancel{true};
  EXPECT_EQ(Inflater.Inflate(At(Stream), Stream.size(), UINT64_MAX, Cancel).Status, TStatus::isCancelled);
}

TEST(Inflater, Crc32ChainsAsZlibsDoes) {
  const std::string Content = Mixed();
  uint32_t Crc = 0;
  for (size_t Done = 0; Done < Content.size(); Done += 777)
    Crc = UpdateCrc32(Crc, At(Content) + Done, std::min<size_t>(777, Content.size() - Done));
  EXPECT_EQ(Crc, Crc32Of(Content));
  EXPECT_EQ(UpdateCrc32(0, nullptr, 0), 0u);
}
