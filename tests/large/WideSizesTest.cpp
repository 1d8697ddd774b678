// A stored entry that passed 4 GiB while its writer kept 32-bit size fields
// and no ZIP64 extra field: the header states its sizes modulo 4 GiB. The
// image is mapped zeros (no memory is used for them), with the header, the
// first bytes of the data and an end record written over them.

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "engine/Inflater.h"
#include "tests/engine/DeepZipBytes.h"

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// Takes what is written and keeps only its count.
class TCountingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override {
    FPosition += Count;
    FSize = std::max(FSize, FPosition);
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPosition = Origin == TSeekOrigin::soBeginning ? Offset
                : Origin == TSeekOrigin::soCurrent ? FPosition + Offset
                                                   : FSize + Offset;
    return FPosition;
  }

 private:
  int64_t FPosition = 0, FSize = 0;
};

}  // namespace

TEST(WideSizes, AStoredEntryPast4GiBWithSizesModulo4GiBIsKeptWithItsTrueSizes) {
  const std::string Name = "big.bin";
  const uint64_t Length = k4GiB + 100;
  const uint64_t Data = 30 + Name.size();
  const uint64_t ImageSize = Data + Length + 22;
  void* Map = mmap(nullptr, ImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(Map, MAP_FAILED);
  uint8_t* Image = static_cast<uint8_t*>(Map);
  for (int I = 0; I < 4096; ++I) Image[Data + I] = static_cast<uint8_t>(I * 7 + 1);
  const uint32_t Crc = UpdateCrc32(0, Image + Data, Length);

  Bytes Header;
  AppendU32(Header, 0x04034B50);
  for (const uint16_t V : {20, 0, 0, 0x6000, 0x5A21}) AppendU16(Header, V);
  AppendU32(Header, Crc);
  AppendU32(Header, static_cast<uint32_t>(Length));  // 100: the size modulo 4 GiB
  AppendU32(Header, static_cast<uint32_t>(Length));
  AppendU16(Header, static_cast<uint16_t>(Name.size()));
  AppendU16(Header, 0);
  Append(Header, Name);
  std::copy(Header.begin(), Header.end(), Image);
  Bytes End;
  AppendU32(End, 0x06054B50);
  End.resize(22, 0);
  std::copy(End.begin(), End.end(), Image + Data + Length);

  std::vector<TDeepReport> Reports;
  TMendora Engine(nullptr);
  Engine.Judge = TJudge::jdDeep;
  Engine.OnEntryJudged = [&](TObject*, const TEntryReport& R) {
    Reports.push_back({std::string(R.Filename), R.OK, R.Reason ? R.Reason : "", R.Proved});
  };
  TBytesStream Input(Image, static_cast<int64_t>(ImageSize));
  TCountingStream Output;
  Engine.Fix(&Input, &Output);
  munmap(Map, ImageSize);
  EXPECT_EQ(Reports, (std::vector<TDeepReport>{{Name, true, "", true}}));
  // The whole local part, then a central header with a ZIP64 extra field
  // (46 + name + 4 + 16 for the two sizes) and the ZIP64 end records.
  EXPECT_GT(Output.Seek(0, TSeekOrigin::soEnd), static_cast<int64_t>(Data + Length + 46 + Name.size() + 20));
}
