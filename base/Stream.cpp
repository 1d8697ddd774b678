/*
 * Builds the size query and the all-or-throw transfers on the virtual Seek, Read and Write that a
 * derived stream supplies.
 */
#include "base/Stream.h"

#include "base/Exceptions.h"

int64_t TStream::Size() {
  const int64_t Here = Position();
  const int64_t End = Seek(0, TSeekOrigin::soEnd);
  SetPosition(Here);
  return End;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}
