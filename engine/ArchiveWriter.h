#pragma once
// Writes the new archive to its stream in large pieces: small pieces (local
// parts of small entries, central headers, end records) are gathered in a
// buffer, large ones go straight through, and the position is counted here
// instead of being asked of the stream for every entry.

#include <cstdint>
#include <vector>

#include "base/Stream.h"

class TArchiveWriter {
 public:
  // Output must outlive the writer; the writer starts at Output's position.
  explicit TArchiveWriter(TStream& Output);

  // The position in Output at which the next byte will stand.
  int64_t Position() const { return FPosition; }

  // Throws EWriteError ("Stream write error") when the stream takes fewer
  // bytes than given; whatever it took stays.
  void Write(const void* Buffer, int64_t Count);
  // Hands the gathered bytes to the stream. Call once at the end; the
  // destructor drops what was not flushed (a run that failed).
  void Flush();

 private:
  TStream& FOutput;
  int64_t FPosition;
  std::vector<uint8_t> FBuffer;
};
