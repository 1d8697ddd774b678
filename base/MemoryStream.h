#pragma once
// Memory streams: one contiguous block of bytes and its size.

#include <cstdint>
#include <string>

#include "base/Stream.h"

// A stream over a block that it does not manage: reading and seeking only.
class TCustomMemoryStream : public TStream {
 public:
  void* Memory() const { return FMemory; }
  int64_t Size() override { return FSize; }
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;  // writes nothing
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 protected:
  // Points the stream at Memory, Size bytes long; the caller keeps it alive.
  void SetPointer(void* Memory, int64_t Size);
  int64_t FPosition = 0;

 private:
  void* FMemory = nullptr;
  int64_t FSize = 0;
};

// A memory stream that owns its block and grows as it is written. Like the
// image of a loaded file, it holds at most kMaxSize bytes: its length is a
// signed 32-bit count.
class TMemoryStream : public TCustomMemoryStream {
 public:
  static constexpr int64_t kMaxSize = INT32_MAX;

  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize);
  void Clear();

  // Replaces the content with the whole file, opened for reading with others
  // allowed to read but not to write. Throws EFOpenError, EReadError when fewer
  // bytes come than the file's length, EOutOfMemory, or EStreamError for a file
  // too long for the block; the stream is then empty.
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream& Stream);

 private:
  void SetCapacity(int64_t NewCapacity);
  int64_t FCapacity = 0;
};
