#pragma once
// Zstandard (method 93) through libzstd's streaming decoder, its window
// capped by TDecodeSetup::MaxWindow. The entry's data is one frame: the
// stream ends where the frame ends, as libarchive reads it.

#include <memory>

#include "engine/MethodDecoder.h"

struct ZSTD_DCtx_s;

class TZstdDecoder : public TMethodDecoder {
 public:
  // Throws std::bad_alloc.
  TZstdDecoder();
  ~TZstdDecoder() override;

 protected:
  void Begin(const TDecodeSetup& Setup) override;
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;

 private:
  struct TFree {
    void operator()(ZSTD_DCtx_s* Context) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, TFree> FContext;
  std::unique_ptr<uint8_t[]> FOutput;
  size_t FMagicRead = 0;  // bytes of the frame's magic number seen
};
