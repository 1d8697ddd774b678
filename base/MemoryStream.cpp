/*
 * Serves stream reads and writes from one block of memory, with FPosition as the shared place. The
 * base class reads a block it was handed through SetPointer; TMemoryStream owns a heap block,
 * which SetCapacity may move. Loading sizes that block once from the source's length and then
 * fills it.
 */
#include "base/MemoryStream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"
#include "base/FileStream.h"

namespace {

constexpr int64_t k4GiB = int64_t{1} << 32;

// A block this large (a loaded file) asks for huge pages: filling it then
// takes one page fault per 2 MiB instead of one per 4 KiB. Only a hint.
constexpr int64_t kHugePageHint = int64_t{32} << 20;

void AdviseHugePages(void* Block, int64_t Length) {
  const uintptr_t Page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds inward to whole pages, as madvise needs an aligned start: with 4096-byte pages, a block
  // at 0x1010 begins at 0x2000, and the partial page at the end is left out.
  const uintptr_t Begin = (reinterpret_cast<uintptr_t>(Block) + Page - 1) & ~(Page - 1);
  const uintptr_t End = (reinterpret_cast<uintptr_t>(Block) + static_cast<uintptr_t>(Length)) & ~(Page - 1);
  if (End > Begin) madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
}

// Lengths from 2 GiB up to 4 GiB overflow the block's signed 32-bit length and
// fail as an expansion would; longer ones are refused plainly.
[[noreturn]] void RefuseSize(int64_t Size) {
  // A negative size passed to SetSize also takes this branch.
  if (Size < k4GiB) throw EStreamError(SMemoryStreamError);
  throw EStreamError("File too large: only files smaller than 2 GiB can be loaded");
}

}  // namespace

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  const int64_t Available = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, static_cast<const uint8_t*>(FMemory) + FPosition, Available);
  FPosition += Available;
  return Available;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning: FPosition = Offset; break;
    case TSeekOrigin::soCurrent: FPosition += Offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + Offset; break;
  }
  // The position is not held to the size; past the end, Read returns 0.
  return FPosition;
}

void TCustomMemoryStream::SetPointer(void* Memory, int64_t Size) {
  FMemory = Memory;
  FSize = Size;
}

TMemoryStream::~TMemoryStream() { std::free(Memory()); }

void TMemoryStream::Clear() {
  std::free(Memory());
  SetPointer(nullptr, 0);
  FCapacity = 0;
  FPosition = 0;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  void* Block = std::realloc(Memory(), static_cast<size_t>(NewCapacity));
  // Null is no failure for capacity 0. When realloc does fail, the old block stays valid and still
  // belongs to the stream, as SetPointer has not run.
  if (NewCapacity != 0 && Block == nullptr) throw EOutOfMemory();
  if (NewCapacity >= kHugePageHint) AdviseHugePages(Block, NewCapacity);
  SetPointer(Block, std::min(Size(), NewCapacity));
  FCapacity = NewCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > kMaxSize) RefuseSize(NewSize);
  SetCapacity(NewSize);
  SetPointer(Memory(), NewSize);
  if (FPosition > NewSize) FPosition = NewSize;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  const int64_t End = FPosition + Count;
  if (End > kMaxSize) RefuseSize(End);
  // Grows by at least half so that many small writes seldom reallocate: from capacity 100, End 101
  // gives 150, while End 400 gives 400.
  if (End > FCapacity) SetCapacity(std::min(kMaxSize, std::max(End, FCapacity + FCapacity / 2)));
  if (End > Size()) SetPointer(Memory(), End);
  std::memcpy(static_cast<uint8_t*>(Memory()) + FPosition, Buffer, Count);
  FPosition = End;
  return Count;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Clear();
  Stream.SetPosition(0);
  const int64_t Count = Stream.Size();
  try {
    SetSize(Count);
    Stream.ReadBuffer(Memory(), Count);
  } catch (...) {
    // A failed load leaves the stream empty, not partly filled.
    Clear();
    throw;
  }
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(File);
}
