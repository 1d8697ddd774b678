// TEntryProver's proofs of entries that passed 4 GiB while their writer kept
// 32-bit size fields and no ZIP64 extra field: the header then states each
// size modulo 4 GiB. Such an entry is kept with its true sizes (ZIP64 in the
// new central directory) when its data proves by CRC-32 and the extent
// found is borne out by what follows it.

#include "engine/EntryProof.h"
#include "engine/NextRecord.h"

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;
// The largest ratio of decoded to encoded bytes that deflate reaches: an
// entry whose stated compressed size is below 4 GiB can decode to 4 GiB more
// than its stated size only from this much data.
constexpr uint64_t kDeflateMaxRatio = 1032;

}  // namespace

// CrcSoFar is the CRC-32 of the stated length of data. Only lengths where a
// record or the image's end follows are hashed up to.
bool TEntryProver::ProveStoredWide(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, uint32_t CrcSoFar,
                                   int64_t& End) {
  if (Sizes.Zip64Extra) return false;
  const int64_t Data = DataStart(Info);
  const uint64_t Room = static_cast<uint64_t>(FSize - Data);
  uint64_t Last = 0;  // the longest candidate length that what follows bears out
  for (uint64_t Length = Sizes.Compressed + k4GiB; Length <= Room; Length += k4GiB)
    if (RecordOrEndAt(FImage, FSize, Data + static_cast<int64_t>(Length))) Last = Length;
  uint32_t Crc = CrcSoFar;
  for (uint64_t Length = Sizes.Compressed; Length < Last;) {
    Crc = CrcOf(Data + static_cast<int64_t>(Length), k4GiB, Crc);
    if (FMeter->Stopped()) return false;
    Length += k4GiB;
    if (Crc == Info.Crc32 && RecordOrEndAt(FImage, FSize, Data + static_cast<int64_t>(Length))) {
      Info.SetCentralValues(Crc, Length, Length);
      End = Data + static_cast<int64_t>(Length);
      return true;
    }
  }
  return false;
}

// Decodes again without the stated limits, where the data could hold that
// much more: 4 GiB more data in the image, or, for a stream that decoded
// past the stated size (TooLong), enough data to decode to 4 GiB more.
bool TEntryProver::ProveDeflatedWide(TFileInfo& Info, const TFileInfo::TStatedSizes& Sizes, bool TooLong,
                                     int64_t& End) {
  if (Sizes.Zip64Extra) return false;
  const int64_t Data = DataStart(Info);
  const uint64_t Room = static_cast<uint64_t>(FSize - Data);
  const bool LongerData = Room - Sizes.Compressed >= k4GiB;
  const bool LongerOutput = TooLong && Sizes.Compressed >= k4GiB / kDeflateMaxRatio;
  if (!LongerData && !LongerOutput) return false;
  const auto Result = Inflate(Data, Room, UINT64_MAX);
  if (Result.Status != TInflater::TStatus::isEnded) return false;
  if (Result.Consumed < k4GiB && Result.Produced < k4GiB) return false;  // then the first proof was right
  if ((Result.Consumed - Sizes.Compressed) % k4GiB != 0 || Result.Consumed < Sizes.Compressed) return false;
  if ((Result.Produced - Sizes.Uncompressed) % k4GiB != 0 || Result.Produced < Sizes.Uncompressed) return false;
  if (Result.Crc != Info.Crc32) return false;
  const int64_t DataEnd = Data + static_cast<int64_t>(Result.Consumed);
  if (!RecordOrEndAt(FImage, FSize, DataEnd)) return false;
  Info.SetCentralValues(Result.Crc, Result.Consumed, Result.Produced);
  End = DataEnd;
  return true;
}
