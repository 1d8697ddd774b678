#pragma once
// What the decrypting layers (ZipCrypto, WinZip AES) share: each sits in
// front of a method's decoder, which it hands the plain data and which it
// takes the decoded length and CRC-32 from; the layer decides the outcome.

#include "engine/StreamDecoder.h"

class TDecryptingDecoder : public TStreamDecoder {
 public:
  bool Done() const final { return FDone; }
  const TDecodeResult& Result() const final { return FResult; }

 protected:
  // Inner must outlive this object.
  explicit TDecryptingDecoder(TStreamDecoder& Inner) : FInner(Inner) {}

  void Conclude(TDecodeStatus Status) {
    FResult.Status = Status;
    FDone = true;
  }

  TStreamDecoder& FInner;
  TDecodeResult FResult;
  bool FDone = true;  // no stream started
};
