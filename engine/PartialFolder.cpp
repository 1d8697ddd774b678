/*
 * Creates pairs of new files, a data file and its map, below one folder, and writes them through
 * their descriptors. TPartialFolder keeps the folder open; Create walks down from it one path part
 * at a time, finds a free name and passes both descriptors to a TPartialFile, which owns them from
 * then on. Data goes to explicit positions, while Finish writes the map from its descriptor's
 * current offset, so it is meant to be called once, after the last Write.
 */
#include "engine/PartialFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/Exceptions.h"

namespace {

// Tries of suffixes for one taken name before giving up.
constexpr int kMaxSuffix = 10000;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// "name.ext" with "~N" before the extension; a leading dot is no extension's.
std::string WithSuffix(const std::string& Name, int N) {
  if (N == 0) return Name;
  // Only the last dot counts: with N = 2, "a.tar.gz" becomes "a.tar~2.gz", and ".profile" becomes
  // ".profile~2".
  const size_t Dot = Name.rfind('.');
  const size_t At = Dot == std::string::npos || Dot == 0 ? Name.size() : Dot;
  return Name.substr(0, At) + "~" + std::to_string(N) + Name.substr(At);
}

class TFd {
 public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) close(FFd);
  }
  TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  // After the swap the temporary holds the old descriptor and closes it, so assigning a subfolder
  // to Dir in Create also closes its parent.
  TFd& operator=(TFd&& Other) noexcept {
    std::swap(FFd, Other.FFd);
    return *this;
  }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

}  // namespace

TPartialFile::TPartialFile(int DataFd, int MapFd, std::string RelativePath)
    : FDataFd(DataFd), FMapFd(MapFd), FRelativePath(std::move(RelativePath)) {}

TPartialFile::~TPartialFile() {
  if (FDataFd >= 0) close(FDataFd);
  if (FMapFd >= 0) close(FMapFd);
}

void TPartialFile::Write(uint64_t Position, const uint8_t* Data, size_t Length) {
  while (Length > 0) {
    const ssize_t Done = pwrite(FDataFd, Data, Length, static_cast<off_t>(Position));
    if (Done < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too, since retrying it could loop forever. A short write is
    // no failure: the loop goes on with the rest.
    if (Done <= 0) throw EWriteError();
    Data += Done;
    Length -= static_cast<size_t>(Done);
    Position += static_cast<uint64_t>(Done);
  }
}

void TPartialFile::Finish(uint64_t Length, const std::string& MapText) {
  // Also cuts off whatever was written past Length.
  if (ftruncate(FDataFd, static_cast<off_t>(Length)) != 0) throw EWriteError();
  const char* Data = MapText.data();
  size_t Left = MapText.size();
  while (Left > 0) {
    const ssize_t Done = write(FMapFd, Data, Left);
    if (Done < 0 && errno == EINTR) continue;
    if (Done <= 0) throw EWriteError();
    Data += Done;
    Left -= static_cast<size_t>(Done);
  }
}

TPartialFolder::TPartialFolder(const std::string& Folder) : FFolder(Folder) {
  // EEXIST passes here even when the name is a plain file; the open below then fails through
  // O_DIRECTORY.
  if (mkdir(Folder.c_str(), 0777) != 0 && errno != EEXIST) throw EFCreateError(Folder, errno);
  FFd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFd < 0) throw EFCreateError(Folder, errno);
}

TPartialFolder::~TPartialFolder() { close(FFd); }

TPartialFile TPartialFolder::Create(std::vector<std::string> Parts, const std::string& Fallback) {
  if (Parts.empty()) Parts.push_back(Fallback);
  std::string Made;
  // A duplicate, because the walk closes each folder it leaves, and FFd must stay open for later
  // calls.
  TFd Dir(dup(FFd));
  if (Dir.Get() < 0) throw EFCreateError(FFolder, errno);
  // Folders on the way: made or opened, never through a link; one that is
  // no folder (an earlier entry's file) gives way to a suffixed one.
  for (size_t I = 0; I + 1 < Parts.size(); ++I) {
    for (int N = 0;; ++N) {
      if (N == kMaxSuffix) throw EFCreateError(FFolder + "/" + Made + Parts[I], EEXIST);
      const std::string Name = WithSuffix(Parts[I], N);
      if (mkdirat(Dir.Get(), Name.c_str(), 0777) != 0 && errno != EEXIST)
        throw EFCreateError(FFolder + "/" + Made + Name, errno);
      const int Fd = openat(Dir.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (Fd >= 0) {
        Dir = TFd(Fd);
        Made += Name + "/";
        break;
      }
      // ENOTDIR and ELOOP mean that a file or a symbolic link holds the name, so the next suffix
      // is tried; other errors would not go away with a new name.
      if (errno != ENOTDIR && errno != ELOOP) throw EFCreateError(FFolder + "/" + Made + Name, errno);
    }
  }
  // The file and its map, both new, under the least suffix that frees both.
  int& Next = FNextSuffix[Made + Parts.back()];
  for (int N = Next; N < kMaxSuffix; ++N) {
    const std::string Name = WithSuffix(Parts.back(), N);
    TFd Data(openat(Dir.Get(), Name.c_str(), kCreateFlags, 0666));
    if (Data.Get() < 0) {
      if (errno == EEXIST) continue;
      throw EFCreateError(FFolder + "/" + Made + Name, errno);
    }
    TFd Map(openat(Dir.Get(), (Name + ".map").c_str(), kCreateFlags, 0666));
    if (Map.Get() < 0) {
      // Saved first, as unlinkat may change errno.
      const int Error = errno;
      unlinkat(Dir.Get(), Name.c_str(), 0);  // just made by us, and empty
      if (Error == EEXIST) continue;
      throw EFCreateError(FFolder + "/" + Made + Name + ".map", Error);
    }
    Next = N + 1;
    // Release empties both TFds, so their destructors leave open what the TPartialFile now owns.
    return TPartialFile(Data.Release(), Map.Release(), Made + Name);
  }
  throw EFCreateError(FFolder + "/" + Made + Parts.back(), EEXIST);
}
