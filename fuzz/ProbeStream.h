#pragma once
// An output stream that watches how the engine uses it: it only appends,
// answers its position, and takes at most Limit bytes in all (a full disk).
// Any other use breaks the engine's promise to write strictly forward.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Stream.h"

class TProbeStream : public TStream {
 public:
  explicit TProbeStream(int64_t Limit = INT64_MAX) : FLimit(Limit) {}

  const std::vector<uint8_t>& Bytes() const { return FBytes; }

  int64_t Read(void*, int64_t) override { Broken("the output was read"); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t Taken = std::max<int64_t>(0, std::min<int64_t>(Count, FLimit - Position()));
    FBytes.insert(FBytes.end(), static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Taken);
    return Taken;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Offset != 0 || Origin != TSeekOrigin::soCurrent) Broken("the output was repositioned");
    return static_cast<int64_t>(FBytes.size());
  }
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }

 private:
  [[noreturn]] static void Broken(const char* What) {
    std::fprintf(stderr, "broken promise: %s\n", What);
    std::abort();
  }
  int64_t FLimit;
  std::vector<uint8_t> FBytes;
};
