#include "engine/ZstdDecoder.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <new>

namespace {

constexpr size_t kOutputSize = 64 * 1024;
// A frame of the format as it stands since zstd 1.0, which ZIP took on; the
// library would also decode its older drafts' frames, never written into ZIPs.
constexpr uint8_t kFrameMagic[] = {0x28, 0xB5, 0x2F, 0xFD};
// The smallest and largest windows a frame can state: 1 KiB and 2 GiB.
constexpr int kMinWindowLog = 10, kMaxWindowLog = 31;

}  // namespace

void TZstdDecoder::TFree::operator()(ZSTD_DCtx_s* Context) const { ZSTD_freeDCtx(Context); }

TZstdDecoder::TZstdDecoder()
    : FContext(ZSTD_createDCtx()), FOutput(std::make_unique_for_overwrite<uint8_t[]>(kOutputSize)) {
  if (!FContext) throw std::bad_alloc();
}

TZstdDecoder::~TZstdDecoder() = default;

void TZstdDecoder::Begin(const TDecodeSetup& Setup) {
  FMagicRead = 0;
  ZSTD_DCtx_reset(FContext.get(), ZSTD_reset_session_and_parameters);
  // The largest window whose size is a power of two and at most MaxWindow;
  // frames that ask for more fail before their window is allocated.
  const int WindowLog = std::bit_width(std::max<uint64_t>(Setup.MaxWindow, 1)) - 1;
  ZSTD_DCtx_setParameter(FContext.get(), ZSTD_d_windowLogMax, std::clamp(WindowLog, kMinWindowLog, kMaxWindowLog));
}

TMethodDecoder::TStep TZstdDecoder::Step(const uint8_t* In, size_t InLength, bool) {
  for (size_t I = 0; I < InLength && FMagicRead < sizeof kFrameMagic; ++I, ++FMagicRead)
    if (In[I] != kFrameMagic[FMagicRead]) {
      TStep Step;
      Step.End = TStepEnd::seCorrupt;
      return Step;
    }
  ZSTD_inBuffer Input{In, InLength, 0};
  ZSTD_outBuffer Output{FOutput.get(), kOutputSize, 0};
  const size_t Code = ZSTD_decompressStream(FContext.get(), &Output, &Input);

  TStep Step;
  Step.Taken = Input.pos;  // libzstd takes no byte past a frame's end
  Step.Output = FOutput.get();
  Step.Produced = Output.pos;
  if (ZSTD_isError(Code)) {
    switch (ZSTD_getErrorCode(Code)) {
      case ZSTD_error_memory_allocation: throw std::bad_alloc();
      case ZSTD_error_frameParameter_windowTooLarge: Step.End = TStepEnd::seOverMemory; break;
      case ZSTD_error_frameParameter_unsupported:
      case ZSTD_error_dictionary_wrong: Step.End = TStepEnd::seUnsupported; break;
      default: Step.End = TStepEnd::seCorrupt; break;
    }
  } else if (Code == 0) {
    Step.End = TStepEnd::seEnded;  // the frame is decoded and all its output given
  }
  return Step;
}
