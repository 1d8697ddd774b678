#include "engine/LzmaDecoders.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/FileInfo.h"

namespace {

constexpr size_t kOutputSize = 64 * 1024;
// General purpose flag bit 1 of an LZMA entry: the data ends with an end marker.
constexpr uint16_t kFlagLzmaEndMarker = 0x0002;
// ZIP's LZMA header: the properties' length at offset 2, the properties at 4.
constexpr int kPropertiesLengthAt = 2;
constexpr int kPropertiesAt = 4;
constexpr uint16_t kPropertiesLength = 5;
// An xz stream's decoder needs its LZMA2 dictionary and a little more.
constexpr uint64_t kXzOverhead = uint64_t{1} << 20;

}  // namespace

struct TLiblzmaDecoder::TStream : lzma_stream {};

TLiblzmaDecoder::TLiblzmaDecoder()
    : FStream(std::make_unique<TStream>()), FOutput(std::make_unique_for_overwrite<uint8_t[]>(kOutputSize)) {
  static_cast<lzma_stream&>(*FStream) = LZMA_STREAM_INIT;
}

TLiblzmaDecoder::~TLiblzmaDecoder() { Release(); }

// The window goes as soon as a stream ends, so that a decoder kept for
// later entries holds no memory meanwhile.
void TLiblzmaDecoder::Release() {
  if (FOpen) lzma_end(FStream.get());
  static_cast<lzma_stream&>(*FStream) = LZMA_STREAM_INIT;
  FOpen = false;
}

TMethodDecoder::TStep TLiblzmaDecoder::Code(const uint8_t* In, size_t InLength, bool Final) {
  lzma_stream& Stream = *FStream;
  Stream.next_in = In;
  Stream.avail_in = InLength;
  Stream.next_out = FOutput.get();
  Stream.avail_out = kOutputSize;
  const lzma_ret Code = lzma_code(&Stream, Final ? LZMA_FINISH : LZMA_RUN);

  TStep Step;
  Step.Taken = InLength - Stream.avail_in;  // liblzma takes no byte past a stream's end
  Step.Output = FOutput.get();
  Step.Produced = kOutputSize - Stream.avail_out;
  switch (Code) {
    case LZMA_OK:
    case LZMA_BUF_ERROR:  // no progress: more input is wanted
      return Step;
    case LZMA_STREAM_END: Step.End = TStepEnd::seEnded; break;
    case LZMA_MEM_ERROR: throw std::bad_alloc();
    case LZMA_MEMLIMIT_ERROR: Step.End = TStepEnd::seOverMemory; break;
    case LZMA_OPTIONS_ERROR: Step.End = TStepEnd::seUnsupported; break;
    default: Step.End = TStepEnd::seCorrupt; break;
  }
  Release();
  return Step;
}

void TLzmaDecoder::Begin(const TDecodeSetup& Setup) {
  Release();
  FHeaderRead = 0;
  FLength = (Setup.GeneralFlags & kFlagLzmaEndMarker) ? UINT64_MAX : Setup.StatedLength;
  FMaxWindow = Setup.MaxWindow;
}

TMethodDecoder::TStep TLzmaDecoder::Step(const uint8_t* In, size_t InLength, bool Final) {
  if (FOpen) return Code(In, InLength, Final);
  // The header may come a byte at a time.
  const size_t Taken = std::min(InLength, kHeaderSize - FHeaderRead);
  std::copy_n(In, Taken, FHeader + FHeaderRead);
  FHeaderRead += Taken;
  TStep Step;
  if (FHeaderRead == kHeaderSize) Step = Open();
  Step.Taken = Taken;
  return Step;
}

TMethodDecoder::TStep TLzmaDecoder::Open() {
  TStep Step;
  Step.End = TStepEnd::seCorrupt;
  if (GetU16(FHeader + kPropertiesLengthAt) != kPropertiesLength) return Step;
  lzma_filter Decoded{LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&Decoded, nullptr, FHeader + kPropertiesAt, kPropertiesLength) != LZMA_OK) {
    Step.End = TStepEnd::seUnsupported;  // lc + lp above 4, which liblzma lacks
    return Step;
  }
  lzma_options_lzma Options = *static_cast<lzma_options_lzma*>(Decoded.options);
  free(Decoded.options);  // liblzma allocated it with malloc, as no allocator was given
  if (Options.dict_size > FMaxWindow) {
    Step.End = TStepEnd::seOverMemory;
    return Step;
  }
  // Without the flag the header says there is no end marker, and one that
  // is there all the same fails the stream.
  Options.ext_flags = FLength == UINT64_MAX ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  Options.ext_size_low = static_cast<uint32_t>(FLength);
  Options.ext_size_high = static_cast<uint32_t>(FLength >> 32);
  const lzma_filter Filters[] = {{LZMA_FILTER_LZMA1EXT, &Options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret Code = lzma_raw_decoder(FStream.get(), Filters);
  if (Code == LZMA_MEM_ERROR) throw std::bad_alloc();
  FOpen = Code == LZMA_OK;
  Step.End = FOpen ? TStepEnd::seGoOn : TStepEnd::seUnsupported;
  return Step;
}

void TXzDecoder::Begin(const TDecodeSetup& Setup) {
  Release();
  const lzma_ret Code = lzma_stream_decoder(FStream.get(), Setup.MaxWindow + kXzOverhead, 0);
  if (Code == LZMA_MEM_ERROR) throw std::bad_alloc();
  FOpen = Code == LZMA_OK;
}

TMethodDecoder::TStep TXzDecoder::Step(const uint8_t* In, size_t InLength, bool Final) {
  if (!FOpen) {
    TStep Step;
    Step.End = TStepEnd::seUnsupported;
    return Step;
  }
  return Code(In, InLength, Final);
}
