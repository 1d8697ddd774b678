/*
 * Turns a ZIP compression method number into a decoder object, and implements the one decoder
 * simple enough to live here, for stored data. That decoder hands its input on as output without
 * copying it, driven by the loop in TMethodDecoder.
 */
#include "engine/MethodDecoders.h"

#include <algorithm>

#include "engine/Bzip2Decoder.h"
#include "engine/Deflate64Decoder.h"
#include "engine/DeflateDecoder.h"
#include "engine/LzmaDecoders.h"
#include "engine/ZipFormat.h"
#include "engine/ZstdDecoder.h"

namespace {

// Stored data is passed on in pieces of this size, so that a cancel stops
// it soon.
constexpr size_t kStoredPiece = size_t{1} << 20;

}  // namespace

TMethodDecoder::TStep TStoredDecoder::Step(const uint8_t* In, size_t InLength, bool Final) {
  TStep Step;
  if (Final) {
    Step.End = TStepEnd::seEnded;
    return Step;
  }
  // With no input left both counts are 0, which Push takes as a wish for more, so the stream stays
  // open until Finish. A push of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
  Step.Taken = Step.Produced = std::min(InLength, kStoredPiece);
  Step.Output = In;
  return Step;
}

// Must list the same methods as the switch in MakeMethodDecoder, or a caller told yes here would
// get null there.
bool HasMethodDecoder(uint16_t Method) {
  switch (Method) {
    case kMethodStored:
    case kMethodDeflated:
    case kMethodDeflate64:
    case kMethodBzip2:
    case kMethodLzma:
    case kMethodZstd:
    case kMethodXz: return true;
    default: return false;
  }
}

std::unique_ptr<TStreamDecoder> MakeMethodDecoder(uint16_t Method) {
  switch (Method) {
    case kMethodStored: return std::make_unique<TStoredDecoder>();
    case kMethodDeflated: return std::make_unique<TDeflateDecoder>();
    case kMethodDeflate64: return std::make_unique<TDeflate64Decoder>();
    case kMethodBzip2: return std::make_unique<TBzip2Decoder>();
    case kMethodLzma: return std::make_unique<TLzmaDecoder>();
    case kMethodZstd: return std::make_unique<TZstdDecoder>();
    case kMethodXz: return std::make_unique<TXzDecoder>();
    default: return nullptr;
  }
}
