#pragma once
// Deflate (method 8, RFC 1951) through the streaming interface, decoded by
// Intel's ISA-L. For data behind a decrypting layer, which cannot be handed
// over whole as TInflater wants it.

#include <memory>

#include "engine/MethodDecoder.h"

struct inflate_state;  // ISA-L's decoder state, "isa-l/igzip_lib.h"

class TDeflateDecoder : public TMethodDecoder {
 public:
  // Allocates the decoder's state and its output buffer, about 150 KiB in
  // all; throws std::bad_alloc.
  TDeflateDecoder();
  ~TDeflateDecoder() override;

 protected:
  void Begin(const TDecodeSetup& Setup) override;
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;

 private:
  std::unique_ptr<inflate_state> FState;
  std::unique_ptr<uint8_t[]> FOutput;
};
