/*
 * Feeds one in-memory stream in a single Push; Finish tells its outcome.
 */
#include "engine/StreamDecoder.h"

const TDecodeResult& DecodeWhole(TStreamDecoder& Decoder, const uint8_t* Data, uint64_t Length,
                                 const TDecodeSetup& Setup) {
  Decoder.Start(Setup);
  Decoder.Push(Data, Length);
  return Decoder.Finish();
}
