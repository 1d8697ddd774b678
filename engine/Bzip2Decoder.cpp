#include "engine/Bzip2Decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <new>

namespace {

constexpr unsigned kOutputSize = 64 * 1024;
constexpr size_t kInputPiece = size_t{1} << 30;  // libbz2 counts input in 32-bit fields

}  // namespace

struct TBzip2Decoder::TStream : bz_stream {};

TBzip2Decoder::TBzip2Decoder()
    : FStream(std::make_unique<TStream>()), FOutput(std::make_unique_for_overwrite<uint8_t[]>(kOutputSize)) {}

TBzip2Decoder::~TBzip2Decoder() { End(); }

void TBzip2Decoder::End() {
  if (FOpen) BZ2_bzDecompressEnd(FStream.get());
  FOpen = false;
}

void TBzip2Decoder::Begin(const TDecodeSetup&) {
  End();
  *FStream = TStream{};
  // Not the small mode: it halves the memory and the speed.
  if (BZ2_bzDecompressInit(FStream.get(), 0, 0) != BZ_OK) throw std::bad_alloc();
  FOpen = true;
}

TMethodDecoder::TStep TBzip2Decoder::Step(const uint8_t* In, size_t InLength, bool) {
  TStream& Stream = *FStream;
  const unsigned Piece = static_cast<unsigned>(std::min(InLength, kInputPiece));
  Stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(In));  // only read
  Stream.avail_in = Piece;
  Stream.next_out = reinterpret_cast<char*>(FOutput.get());
  Stream.avail_out = kOutputSize;
  const int Code = BZ2_bzDecompress(&Stream);

  TStep Step;
  Step.Taken = Piece - Stream.avail_in;
  Step.Output = FOutput.get();
  Step.Produced = kOutputSize - Stream.avail_out;
  if (Code == BZ_MEM_ERROR) throw std::bad_alloc();
  if (Code == BZ_STREAM_END) {
    Step.End = TStepEnd::seEnded;  // libbz2 reads byte by byte: nothing past the end was taken
    End();
  } else if (Code != BZ_OK) {
    Step.End = TStepEnd::seCorrupt;
    End();
  }
  return Step;
}
