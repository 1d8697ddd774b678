#pragma once
// The two methods that liblzma decodes, each streaming, with its window
// capped by TDecodeSetup::MaxWindow before it is allocated:
//   LZMA (method 14): ZIP's 4-byte header (LZMA SDK version, 2 bytes; length
//     of the properties, 2 bytes, always 5), the 5 bytes of LZMA properties
//     (lc/lp/pb, dictionary size), then raw LZMA1 data. With flag bit 1 the
//     data ends with an end marker, without it after the stated length, and
//     without an end marker.
//   xz (method 95): one whole .xz stream, its own checks verified.

#include <cstdint>
#include <memory>

#include "engine/MethodDecoder.h"

// What the two share: one liblzma stream, released when a stream ends.
class TLiblzmaDecoder : public TMethodDecoder {
 public:
  ~TLiblzmaDecoder() override;

 protected:
  TLiblzmaDecoder();
  // Runs liblzma's decoder (set up by the method) over In.
  TStep Code(const uint8_t* In, size_t InLength, bool Final);
  void Release();

  struct TStream;  // liblzma's stream
  std::unique_ptr<TStream> FStream;
  bool FOpen = false;  // FStream holds a decoder's state

 private:
  std::unique_ptr<uint8_t[]> FOutput;
};

class TLzmaDecoder : public TLiblzmaDecoder {
 protected:
  void Begin(const TDecodeSetup& Setup) override;
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;

 private:
  TStep Open();  // once the header is read

  static constexpr size_t kHeaderSize = 9;
  uint8_t FHeader[kHeaderSize] = {};
  size_t FHeaderRead = 0;
  uint64_t FLength = 0;  // to decode without an end marker; UINT64_MAX: up to the marker
  uint64_t FMaxWindow = 0;
};

class TXzDecoder : public TLiblzmaDecoder {
 protected:
  void Begin(const TDecodeSetup& Setup) override;
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;
};
