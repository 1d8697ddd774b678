#pragma once
// Keeps a program that reads a mapped file alive when the file is cut under
// it. Reading a page past a mapped file's new end raises SIGBUS, which would
// end the program; inside a guarded range the page is replaced by a page of
// zeros instead, the read goes on, and the guard remembers the fault so that
// whoever reads the mapping can fail cleanly afterwards.
//
// The SIGBUS handler is installed with the first guard and stays; a fault
// outside every guarded range goes on to the handler that was there before
// it (a sanitizer's, or the default, which ends the program). The handler
// keeps errno and reads only atomics and the page size cached at install.
// It calls mmap for the zeros (not on signal-safety(7)'s list, but a bare
// system call in glibc that takes no lock) and, for a fault not its own, the
// earlier handler or signal() to put the default back. Guards may be made
// and destroyed on any thread.

#include <atomic>
#include <cstddef>

class TMappingGuard {
 public:
  // Guards [Begin, Begin + Length) until destroyed. Active() is false when no
  // more ranges can be guarded (a fixed number at once).
  TMappingGuard(const void* Begin, size_t Length);
  ~TMappingGuard();
  TMappingGuard(const TMappingGuard&) = delete;
  TMappingGuard& operator=(const TMappingGuard&) = delete;

  bool Active() const { return FSlot >= 0; }
  // Whether a read inside the range has faulted since the guard was made.
  bool Faulted() const;

 private:
  int FSlot = -1;
};
