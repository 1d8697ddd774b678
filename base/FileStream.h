#pragma once
// File streams on POSIX descriptors, with the share modes of the program's
// file opens emulated by open file description locks (fcntl F_OFD_SETLK):
// "deny write" takes a read lock, "exclusive" a write lock, and an open whose
// lock conflicts with another holder's fails as a sharing violation. These
// locks conflict between two opens inside one process as well. Reading with
// "deny write" also takes a read lease where the system grants one, so that a
// file that any program holds open for writing is refused in the same way
// (see "base/FileLease.h").

#include <cstdint>
#include <string>

#include "base/Stream.h"

// Access, in the low bits.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
// Share modes.
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
// Create a new file, or cut an existing one to length 0, for reading and
// writing with no sharing. The file is cut only once the lock is held.
inline constexpr uint16_t fmCreate = 0xFF00;

// Locks the whole of Handle's file as a share mode asks: for reading with
// "deny write" (Exclusive false) or exclusively. Returns 0, or the error
// code: kErrorSharingViolation when another holder's lock conflicts. File
// systems without locks give 0 and no lock.
int LockFile(int Handle, bool Exclusive);

class TFileStream : public TStream {
 public:
  // Throws EFOpenError, or EFCreateError with fmCreate. A folder cannot be
  // opened as a file.
  TFileStream(const std::string& FileName, uint16_t Mode);
  // Takes over Handle, an open descriptor, and closes it when destroyed.
  TFileStream(int Handle, std::string FileName);
  ~TFileStream() override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

  int64_t Read(void* Buffer, int64_t Count) override;    // EReadError on a device error
  int64_t Write(const void* Buffer, int64_t Count) override;
  // The system's code for the last write that stopped short; 0 when none
  // did, or when the device just took no more.
  int LastWriteError() const { return FLastWriteError; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // Cuts or extends the file; EWriteError when the system refuses.
  void SetSize(int64_t NewSize);

 private:
  std::string FFileName;
  int FHandle = -1;
  int FLastWriteError = 0;
};
