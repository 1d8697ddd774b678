// libFuzzer target: every method decoder and both decrypting layers over
// arbitrary bytes, and the promises that hold whatever the bytes: the
// outcome does not depend on how the input is cut into chunks, nothing past
// the input is taken, the sink receives the decoded bytes (no more than the
// limit) and their CRC-32 is the one reported.
//
// Input: a selector byte (the decoder, and LZMA's end-marker flag), a byte
// that picks the chunk size, then the stream.

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/MethodDecoders.h"
#include "engine/WinZipAesDecoder.h"
#include "engine/ZipCryptoDecoder.h"

namespace {

// Small limits keep every run short.
constexpr uint64_t kMaxProduced = 1 << 20;
constexpr uint64_t kMaxWindow = 8 << 20;
constexpr uint16_t kMethods[] = {kMethodStored, kMethodDeflated, kMethodDeflate64, kMethodBzip2,
                                 kMethodLzma,   kMethodXz,       kMethodZstd};
constexpr int kLayers = 3;  // none, traditional PKWARE, WinZip AES-128

[[noreturn]] void Broken(const std::string& What) {
  std::fprintf(stderr, "broken promise: %s\n", What.c_str());
  std::abort();
}

void Require(bool Holds, const char* What) {
  if (!Holds) Broken(What);
}

struct TOutcome {
  TDecodeResult Result;
  std::string Output;
  uint64_t Taken = 0;
};

TOutcome Decode(uint16_t Method, int Layer, uint16_t Flags, const uint8_t* Data, size_t Size, size_t Chunk) {
  const std::unique_ptr<TStreamDecoder> Inner = MakeMethodDecoder(Method);
  std::unique_ptr<TStreamDecoder> Outer;
  if (Layer == 1) Outer = std::make_unique<TZipCryptoDecoder>(*Inner, "fuzz", 0x5A);
  if (Layer == 2) Outer = std::make_unique<TWinZipAesDecoder>(*Inner, "fuzz", 1);
  TStreamDecoder& Decoder = Outer ? *Outer : *Inner;

  TOutcome Out;
  TDecodeSetup Setup;
  Setup.MaxProduced = kMaxProduced;
  Setup.MaxWindow = kMaxWindow;
  Setup.GeneralFlags = Flags;
  Setup.StatedLength = Size * 4;  // for LZMA without its end marker
  Setup.Sink = [&Out](const uint8_t* Bytes, size_t Length) {
    Out.Output.append(reinterpret_cast<const char*>(Bytes), Length);
  };
  Decoder.Start(Setup);
  for (size_t At = 0; At < Size && !Decoder.Done(); At += Chunk) {
    const size_t Length = std::min(Chunk, Size - At);
    const size_t Taken = Decoder.Push(Data + At, Length);
    Require(Taken <= Length, "a push takes no more than it is given");
    Require(Taken == Length || Decoder.Done(), "a push takes all it is given until the stream's outcome");
    Out.Taken += Taken;
  }
  Out.Result = Decoder.Finish();
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t Selector = Data[0];
  const size_t Chunk = 1 + Data[1] % 97;
  Data += 2;
  Size -= 2;
  // Bit 7: LZMA's end-marker flag; the rest: the method, then the layer.
  const uint16_t Flags = (Selector & 0x80) ? 0x0002 : 0;
  const uint16_t Method = kMethods[(Selector & 0x7F) % std::size(kMethods)];
  const int Layer = static_cast<int>((Selector & 0x7F) / std::size(kMethods)) % kLayers;

  const TOutcome Whole = Decode(Method, Layer, Flags, Data, Size, Size == 0 ? 1 : Size);
  const TOutcome Cut = Decode(Method, Layer, Flags, Data, Size, Chunk);
  for (const TOutcome* O : {&Whole, &Cut}) {
    const TDecodeResult& R = O->Result;
    Require(R.Consumed <= Size && R.Consumed == O->Taken, "Consumed is what the pushes took, inside the input");
    Require(O->Output.size() <= kMaxProduced, "the sink gets no more than the limit");
    if (R.Status != TDecodeStatus::isTooLong)
      Require(O->Output.size() == R.Produced, "the sink gets every decoded byte");
    if (R.Status == TDecodeStatus::isEnded)
      Require(crc32(0, reinterpret_cast<const Bytef*>(O->Output.data()), static_cast<uInt>(O->Output.size())) == R.Crc,
              "the CRC-32 is that of the decoded bytes");
  }
  Require(Whole.Result.Status == Cut.Result.Status, "the outcome does not depend on the chunks");
  const std::string& Shorter = Whole.Output.size() < Cut.Output.size() ? Whole.Output : Cut.Output;
  const std::string& Longer = Whole.Output.size() < Cut.Output.size() ? Cut.Output : Whole.Output;
  Require(Longer.compare(0, Shorter.size(), Shorter) == 0, "the decoded bytes do not depend on the chunks");
  if (Whole.Result.Status == TDecodeStatus::isEnded) {
    Require(Whole.Result.Consumed == Cut.Result.Consumed, "the stream's end does not depend on the chunks");
    Require(Whole.Output == Cut.Output, "the decoded stream does not depend on the chunks");
  }
  return 0;
}
