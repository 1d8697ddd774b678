#include "engine/DataDescriptor.h"

#include "engine/Inflater.h"
#include "engine/NextRecord.h"
#include "engine/ZipFormat.h"

namespace {

struct TForm {
  bool Signed;  // begins with the signature 0x08074B50
  bool Wide;    // 8-byte sizes
  int Length;
};
constexpr TForm kNarrowFirst[] = {{true, false, 16}, {true, true, 24}, {false, false, 12}, {false, true, 20}};
constexpr TForm kWideFirst[] = {{true, true, 24}, {true, false, 16}, {false, true, 20}, {false, false, 12}};
constexpr int kShortestForm = 12;

// Deferred stored data is searched byte by byte and charged in steps of
// this many bytes.
constexpr int64_t kChargeStep = int64_t{64} << 10;

const TForm (&FormsFor(bool WideFirst))[4] { return WideFirst ? kWideFirst : kNarrowFirst; }

bool States(const uint8_t* Image, int64_t Size, int64_t At, const TForm& Form, const TDescriptorClaim& Claim,
            bool CheckCrc) {
  if (At < 0 || Size - At < Form.Length) return false;
  const uint8_t* P = Image + At;
  if (Form.Signed) {
    if (GetU32(P) != kDataDescriptorSignature) return false;
    P += 4;
  }
  if (CheckCrc && GetU32(P) != Claim.Crc) return false;
  if (Form.Wide) return GetU64(P + 4) == Claim.Compressed && GetU64(P + 12) == Claim.Uncompressed;
  return GetU32(P + 4) == Claim.Compressed && GetU32(P + 8) == Claim.Uncompressed;
}

}  // namespace

int AgreeingDescriptor(const uint8_t* Image, int64_t Size, int64_t At, const TDescriptorClaim& Claim, bool CheckCrc) {
  for (const TForm& Form : FormsFor(Claim.WideFirst))
    if (States(Image, Size, At, Form, Claim, CheckCrc)) return Form.Length;
  return 0;
}

bool FindStoredDataEnd(const uint8_t* Image, int64_t Size, int64_t DataStart, bool WideFirst,
                       std::optional<uint32_t> StatedCrc, TWorkMeter& Meter, int64_t& DataEnd, int64_t& End,
                       uint32_t& Crc) {
  TDescriptorClaim Claim;
  Claim.WideFirst = WideFirst;
  uint32_t RunningCrc = 0;  // of the bytes from DataStart to CrcAt
  int64_t CrcAt = DataStart;
  bool HaveFallback = false;  // an agreeing descriptor with no record after it
  int64_t Charged = DataStart;
  for (int64_t At = DataStart; Size - At >= kShortestForm; ++At) {
    if (At - Charged >= kChargeStep) {
      if (!Meter.Charge(static_cast<uint64_t>(At - Charged))) return false;
      Charged = At;
    }
    // Every form states the compressed size 4 bytes in (without signature)
    // or 8 bytes in (with it): a cheap test before the CRC is brought here.
    const uint64_t Length = static_cast<uint64_t>(At - DataStart);
    const uint32_t Low = static_cast<uint32_t>(Length);
    if (GetU32(Image + At + 4) != Low && GetU32(Image + At + 8) != Low) continue;
    Claim.Compressed = Claim.Uncompressed = Length;
    if (AgreeingDescriptor(Image, Size, At, Claim, false) == 0) continue;
    RunningCrc = UpdateCrc32(RunningCrc, Image + CrcAt, static_cast<uint64_t>(At - CrcAt));
    CrcAt = At;
    if (StatedCrc && RunningCrc != *StatedCrc) continue;
    Claim.Crc = RunningCrc;
    for (const TForm& Form : FormsFor(WideFirst)) {
      if (!States(Image, Size, At, Form, Claim, true)) continue;
      if (RecordOrEndAt(Image, Size, At + Form.Length)) {
        Meter.Charge(static_cast<uint64_t>(At + Form.Length - Charged));
        DataEnd = At;
        End = At + Form.Length;
        Crc = RunningCrc;
        return true;
      }
      // A descriptor of empty data (twelve or twenty zero bytes, or the
      // signature and those) counts only with a record after it: data that
      // merely begins so is no empty entry.
      if (!HaveFallback && Length > 0) {
        HaveFallback = true;
        DataEnd = At;
        End = At + Form.Length;
        Crc = RunningCrc;
      }
    }
  }
  Meter.Charge(static_cast<uint64_t>(Size - Charged));
  return HaveFallback && !Meter.Stopped();
}
