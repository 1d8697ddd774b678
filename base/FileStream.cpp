#include "base/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/Exceptions.h"
#include "base/FileLease.h"
#include "base/SysUtils.h"

namespace {

// Takes the lock that the share mode asks for. Returns 0 or an error code.
int LockForShareMode(int Handle, uint16_t Mode) {
  if (Mode == fmCreate || (Mode & 0xF0) == fmShareExclusive) return LockFile(Handle, true);
  if ((Mode & 0xF0) == fmShareDenyWrite) return LockFile(Handle, false);
  return 0;
}

// Opens, locks and checks the file; returns the handle, or -1 with the error code.
int OpenFile(const std::string& FileName, uint16_t Mode, int& ErrorCode) {
  const bool Create = Mode == fmCreate;
  int Flags = O_CLOEXEC;
  if (Create)
    Flags |= O_RDWR | O_CREAT;
  else if ((Mode & 3) == fmOpenWrite)
    Flags |= O_WRONLY;
  else if ((Mode & 3) == fmOpenReadWrite)
    Flags |= O_RDWR;
  else
    Flags |= O_RDONLY;
  const int Handle = open(FileName.c_str(), Flags, 0666);
  if (Handle < 0) {
    ErrorCode = errno;
    return -1;
  }
  struct stat Info {};
  ErrorCode = fstat(Handle, &Info) != 0 ? errno : S_ISDIR(Info.st_mode) ? EISDIR : 0;
  if (ErrorCode == 0) ErrorCode = LockForShareMode(Handle, Mode);
  // Reading with "deny write": the lock stops programs that lock, a read lease
  // (where the system grants one) any program that holds the file open for
  // writing.
  if (ErrorCode == 0 && Mode == (fmOpenRead | fmShareDenyWrite) && S_ISREG(Info.st_mode) &&
      TakeLease(Handle, false) == TLeaseResult::lrConflict)
    ErrorCode = kErrorSharingViolation;
  if (ErrorCode == 0 && Create && S_ISREG(Info.st_mode) && ftruncate(Handle, 0) != 0) ErrorCode = errno;
  if (ErrorCode != 0) {
    close(Handle);
    return -1;
  }
  return Handle;
}

}  // namespace

int LockFile(int Handle, bool Exclusive) {
  struct flock Lock {};
  Lock.l_type = Exclusive ? F_WRLCK : F_RDLCK;
  Lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
  if (fcntl(Handle, F_OFD_SETLK, &Lock) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return kErrorSharingViolation;
  if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return 0;
  return errno;
}

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  int ErrorCode = 0;
  FHandle = OpenFile(FileName, Mode, ErrorCode);
  if (FHandle < 0) {
    if (Mode == fmCreate) throw EFCreateError(FileName, ErrorCode);
    throw EFOpenError(FileName, ErrorCode);
  }
}

TFileStream::TFileStream(int Handle, std::string FileName) : FFileName(std::move(FileName)), FHandle(Handle) {}

TFileStream::~TFileStream() {
  ReleaseLease(FHandle);
  close(FHandle);  // closing drops the lock
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t Got = read(FHandle, static_cast<char*>(Buffer) + Done, static_cast<size_t>(Count - Done));
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) throw EReadError();
    if (Got == 0) break;
    Done += Got;
  }
  return Done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t Put = write(FHandle, static_cast<const char*>(Buffer) + Done, static_cast<size_t>(Count - Done));
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) {  // a full device: the caller sees the short count
      FLastWriteError = Put < 0 ? errno : 0;
      break;
    }
    Done += Put;
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  return lseek(FHandle, Offset, Whence);
}

void TFileStream::SetSize(int64_t NewSize) {
  if (ftruncate(FHandle, NewSize) != 0) throw EWriteError();
}

int64_t TFileStream::Size() {
  struct stat Info {};
  if (fstat(FHandle, &Info) == 0 && S_ISREG(Info.st_mode)) return Info.st_size;
  return TStream::Size();
}
