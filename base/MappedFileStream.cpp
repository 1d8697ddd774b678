/*
 * Maps a file, records its length and modification time, and guards the range against faults.
 * FileChanged later compares those facts with the file's present state, so callers ask it after
 * reading the view.
 */
#include "base/MappedFileStream.h"

#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<TMappedFileStream> TMappedFileStream::Map(TFileStream& File) {
  struct stat Facts {};
  if (fstat(File.Handle(), &Facts) != 0 || !S_ISREG(Facts.st_mode) || Facts.st_size < 0) return nullptr;
  // A pseudo-file (procfs) states no length but gives bytes: not what a view shows.
  char Probe;
  if (Facts.st_size == 0 && pread(File.Handle(), &Probe, 1, 0) != 0) return nullptr;
  void* Memory = nullptr;
  if (Facts.st_size > 0) {
    Memory = mmap(nullptr, static_cast<size_t>(Facts.st_size), PROT_READ, MAP_SHARED, File.Handle(), 0);
    if (Memory == MAP_FAILED) return nullptr;
  }
  std::unique_ptr<TMappedFileStream> View(new TMappedFileStream(File, Memory, Facts.st_size, Facts));
  // An empty file has no memory and its guard is inactive by design, so only a real mapping is
  // refused here; dropping View unmaps it.
  if (Memory != nullptr && !View->FGuard->Active()) return nullptr;
  return View;
}

TMappedFileStream::TMappedFileStream(TFileStream& File, void* Memory, int64_t Size, const struct stat& Facts)
    : FFile(File), FFacts(Facts) {
  SetPointer(Memory, Size);
  FGuard.emplace(Memory, static_cast<size_t>(Size));
}

TMappedFileStream::~TMappedFileStream() {
  // The guard goes first: once unmapped, the addresses may be reused, and a stale range would
  // claim faults there.
  FGuard.reset();
  if (Memory() != nullptr) munmap(Memory(), static_cast<size_t>(Size()));
}

bool TMappedFileStream::FileChanged() {
  if (FGuard->Faulted()) return true;
  struct stat Now {};
  if (fstat(FFile.Handle(), &Now) != 0) return true;
  return Now.st_size != FFacts.st_size || Now.st_mtim.tv_sec != FFacts.st_mtim.tv_sec ||
         Now.st_mtim.tv_nsec != FFacts.st_mtim.tv_nsec;
}
