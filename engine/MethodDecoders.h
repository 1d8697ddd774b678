#pragma once
// The decoder of each compression method that entries can be proved by.

#include <cstdint>
#include <memory>

#include "engine/MethodDecoder.h"
#include "engine/ZipFormat.h"

// Compression methods (APPNOTE 4.4.5) besides stored and deflated.
inline constexpr uint16_t kMethodDeflate64 = 9;
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodXz = 95;

// Stored data (method 0) has no end of its own: it ends where its input
// does, at Finish.
class TStoredDecoder : public TMethodDecoder {
 protected:
  void Begin(const TDecodeSetup&) override {}
  TStep Step(const uint8_t* In, size_t InLength, bool Final) override;
};

// Whether MakeMethodDecoder has a decoder for Method.
bool HasMethodDecoder(uint16_t Method);

// A new decoder for Method, or null for a method without one (PPMd,
// implode and the rest). Throws std::bad_alloc.
std::unique_ptr<TStreamDecoder> MakeMethodDecoder(uint16_t Method);
