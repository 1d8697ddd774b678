#pragma once
// The stream base: a sequence of bytes with a current position.

#include <cstdint>

#include "base/Component.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Read and Write move the position and return how many bytes they moved;
  // fewer than Count means the end of the data, or a device that took no more.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Position) { Seek(Position, TSeekOrigin::soBeginning); }

  // All Count bytes or EReadError ("Stream read error").
  void ReadBuffer(void* Buffer, int64_t Count);
  // All Count bytes or EWriteError ("Stream write error"); what was written stays.
  void WriteBuffer(const void* Buffer, int64_t Count);
};
