// libFuzzer target: partial recovery over arbitrary bytes taken as an
// entry's data, and the promises that hold whatever the bytes: the map
// covers the content from its first byte on without a gap, and up to the
// stated size exactly when there is one; every byte written lies inside the
// map; recovery ends once the work allowed is spent; and an intact deflate
// stream, stated with its own size and CRC-32, comes back proved and
// decoded whole.
//
// Input: a selector byte (the method; whether the size and the CRC-32 are
// stated, and as what; whether the compressed size is stated), then the data.

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/MethodDecoders.h"
#include "engine/PartialRecovery.h"
#include "engine/ZipFormat.h"

namespace {

// Small limits keep every run short.
constexpr uint64_t kMaxStated = 1 << 20;
constexpr uint64_t kWorkAllowed = 64 << 20;

[[noreturn]] void Broken(const std::string& What) {
  std::fprintf(stderr, "broken promise: %s\n", What.c_str());
  std::abort();
}

void Require(bool Holds, const char* What) {
  if (!Holds) Broken(What);
}

// Where the writes went.
class TExtentOutput : public TPartialOutput {
 public:
  void Write(uint64_t Position, const uint8_t*, size_t Length) override {
    Require(Position <= UINT64_MAX - Length, "a write past the end of positions");
    End = std::max(End, Position + Length);
  }
  uint64_t End = 0;
};

// The size and CRC-32 that zlib finds in an intact raw deflate stream that
// ends in the data's last byte; false when it is not one.
bool IntactDeflate(const uint8_t* Data, size_t Size, uint64_t& Length, uint32_t& Crc) {
  z_stream Stream{};
  if (inflateInit2(&Stream, -15) != Z_OK) return false;
  Stream.next_in = const_cast<Bytef*>(Data);
  Stream.avail_in = static_cast<uInt>(Size);
  uint8_t Out[16384];
  int Status = Z_OK;
  Length = 0;
  Crc = 0;
  while (Status == Z_OK && Length <= kMaxStated) {
    Stream.next_out = Out;
    Stream.avail_out = sizeof Out;
    Status = inflate(&Stream, Z_NO_FLUSH);
    const size_t Made = sizeof Out - Stream.avail_out;
    Crc = static_cast<uint32_t>(crc32(Crc, Out, static_cast<uInt>(Made)));
    Length += Made;
    if (Status == Z_BUF_ERROR && Stream.avail_in == 0) break;
  }
  const bool Whole = Status == Z_STREAM_END && Stream.avail_in == 0 && Length <= kMaxStated;
  inflateEnd(&Stream);
  return Whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Input, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t Selector = Input[0];
  const uint8_t* Data = Input + 1;
  const size_t DataSize = Size - 1;
  static constexpr uint16_t kMethods[] = {kMethodDeflated, kMethodDeflate64, kMethodStored, kMethodDeflated};

  TPartialSource Source;
  Source.Data = Data;
  Source.Available = DataSize;
  Source.Method = kMethods[Selector & 3];
  if (Selector & 4) Source.Compressed = DataSize;
  // The stated size and CRC-32: none, the data's own (where it is an intact
  // deflate stream), or a size from its last bytes.
  uint64_t Length = 0;
  uint32_t Crc = 0;
  const bool Intact = Source.Method == kMethodDeflated && IntactDeflate(Data, DataSize, Length, Crc);
  switch ((Selector >> 3) & 3) {
    case 1:
      if (Intact) Source.Uncompressed = Length, Source.Crc = Crc;
      break;
    case 2:
      if (DataSize >= 3) Source.Uncompressed = (Data[DataSize - 1] | Data[DataSize - 2] << 8 | Data[DataSize - 3] << 16) % kMaxStated;
      Source.Crc = 0;
      break;
    default: break;
  }

  TExtentOutput Output;
  uint64_t Charged = 0;
  const TPartialResult R = RecoverPartial(Source, Output, [&](uint64_t Units) {
    Charged += Units;
    return Charged <= kWorkAllowed;
  });

  uint64_t Next = 0;
  for (const TByteRange& Range : R.Map.Ranges()) {
    Require(Range.Position == Next, "the map has a gap or an overlap");
    Require(Range.Length > 0 || Range.Position == 0, "the map holds an empty range");
    Next = Range.Position + Range.Length;
  }
  Require(R.Map.Ranges().size() <= TPartialMap::kDefaultMaxRanges, "the map passes its cap");
  Require(Output.End <= R.Map.Size(), "a byte written lies outside the map");
  if (Source.Uncompressed != kUnknownLength && Source.Method != kMethodStored)
    Require(R.Map.Size() == Source.Uncompressed, "the map does not end at the stated size");
  if (Intact && ((Selector >> 3) & 3) == 1 && !R.Stopped) {
    Require(R.Proved, "an intact stream is not proved");
    Require(R.Map.Count(TByteStatus::bsDecoded) == Length, "an intact stream is not decoded whole");
  }
  return 0;
}
