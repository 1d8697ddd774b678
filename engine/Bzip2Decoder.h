#pragma once
// bzip2 (method 12) through libbz2's streaming decoder. Its memory is bounded
// by the format itself: at most 900 kB blocks, about 3.7 MB of state.

#include <memory>

#include "engine/MethodDecoder.h"

class TBzip2Decoder : public TMethodDecoder {
 public:
  TBzip2Decoder();
  ~TBzip2Decoder() override;

 protected:
  void Begin(const TDecodeSetup& Setup) override;
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;

 private:
  struct TStream;  // libbz2's stream
  void End();

  std::unique_ptr<TStream> FStream;
  bool FOpen = false;  // FStream holds a decoder's state
  std::unique_ptr<uint8_t[]> FOutput;
};
