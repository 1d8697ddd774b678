#include "base/AtomicFileStream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/Exceptions.h"
#include "base/FileLease.h"
#include "base/SysUtils.h"

namespace fs = std::filesystem;

namespace {

std::atomic<bool> GUnnamed{true};

// The named temporary files, for the signal handler: plain atomics and
// fixed buffers only.
enum : int { kFree, kClaimed, kNamed, kDiscarding };
struct TSlot {
  std::atomic<int> State{kFree};
  char Path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kSlots = 8;
TSlot GSlots[kSlots];
std::atomic<int> GCommitting{0};  // Commit calls under way
std::atomic<bool> GEnding{false};  // a handler has begun to discard

// Path is the full name; a file that cannot have an entry (too long a name,
// every slot taken) is still removed by the destructor, just not by a
// handler.
int ClaimSlot(const std::string& Path) {
  if (Path.size() >= PATH_MAX) return -1;
  for (int I = 0; I < kSlots; ++I) {
    int Free = kFree;
    if (!GSlots[I].State.compare_exchange_strong(Free, kClaimed)) continue;
    std::memcpy(GSlots[I].Path, Path.c_str(), Path.size() + 1);
    GSlots[I].State.store(kNamed);
    return I;
  }
  return -1;
}

void FreeSlot(int Slot) noexcept {
  if (Slot < 0) return;
  int Named = kNamed;
  GSlots[Slot].State.compare_exchange_strong(Named, kFree);  // one being discarded stays taken
}

// ".<target>.nrv-XXXXXX": hidden, and telling whose it is. Uniqueness comes
// from O_EXCL; the suffix only makes a clash unlikely.
std::string TemporaryName(const std::string& Target) {
  static std::atomic<uint64_t> Counter{0};
  uint64_t Mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(getpid()) << 32) ^ (Counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string Suffix;
  for (int I = 0; I < 6; ++I, Mix /= 36) Suffix += kDigits[Mix % 36];
  std::string Name(1, '.');
  Name.append(Target, 0, 200);  // 200: room within a name's 255 bytes
  return Name.append(".nrv-").append(Suffix);
}

// The file that Name leads to: symbolic links followed, the last one even
// when it leads nowhere yet (the file is then made there). After too many
// links the last one found is given, and opening it tells.
fs::path Resolve(const std::string& Name) {
  fs::path Path = ExpandFileName(Name);
  for (int Links = 0; Links < 40; ++Links) {
    std::error_code Error;
    if (!fs::is_symlink(fs::symlink_status(Path, Error))) break;
    const fs::path Target = fs::read_symlink(Path, Error);
    if (Error) break;
    Path = (Target.is_absolute() ? Target : Path.parent_path() / Target).lexically_normal();
  }
  return Path;
}

void ReleaseProbe(int Probe) noexcept {
  if (Probe < 0) return;
  ReleaseLease(Probe);
  close(Probe);
}

}  // namespace

// What the constructor prepares before the stream exists; releases what it
// holds when preparing fails.
struct TAtomicFileStream::TPrepared {
  std::string FileName;  // as given, for messages
  std::string FolderPath, TargetName, TempName;
  int Folder = -1, Probe = -1, Handle = -1, Slot = -1;

  TPrepared() = default;
  TPrepared(TPrepared&& Other) noexcept
      : FileName(std::move(Other.FileName)),
        FolderPath(std::move(Other.FolderPath)),
        TargetName(std::move(Other.TargetName)),
        TempName(std::exchange(Other.TempName, {})),
        Folder(std::exchange(Other.Folder, -1)),
        Probe(std::exchange(Other.Probe, -1)),
        Handle(std::exchange(Other.Handle, -1)),
        Slot(std::exchange(Other.Slot, -1)) {}
  ~TPrepared() {
    if (Handle >= 0) close(Handle);
    if (!TempName.empty() && Folder >= 0) unlinkat(Folder, TempName.c_str(), 0);
    FreeSlot(Slot);
    ReleaseProbe(Probe);
    if (Folder >= 0) close(Folder);
  }

  [[noreturn]] void Fail(int Error) const { throw EFCreateError(FileName, Error); }

  // An existing target must be a regular file that this process may write
  // and that nobody else holds, as a create that cuts it would need.
  void ProbeTarget(struct stat& Facts) {
    // Without waiting: a leaseholder (another reader that took a lease) is
    // told, and the open fails at once, rather than wait for it.
    Probe = openat(Folder, TargetName.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (Probe < 0) Fail(errno == EWOULDBLOCK ? kErrorSharingViolation : errno);
    if (fstat(Probe, &Facts) != 0) Fail(errno);
    if (!S_ISREG(Facts.st_mode)) Fail(kErrorNotRegularFile);
    if (const int Error = LockFile(Probe, true)) Fail(Error);
    if (TakeLease(Probe, true) == TLeaseResult::lrConflict) Fail(kErrorSharingViolation);
  }

  void CreateNamed() {
    for (int Tries = 0;; ++Tries) {
      TempName = TemporaryName(TargetName);
      Slot = ClaimSlot(FolderPath + "/" + TempName);  // before the file exists: a signal may come at once
      Handle = openat(Folder, TempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (Handle >= 0) return;
      const int Error = errno;
      FreeSlot(Slot);
      Slot = -1;
      TempName.clear();
      if (Error != EEXIST || Tries == 100) Fail(Error);
    }
  }
};

TAtomicFileStream::TAtomicFileStream(const std::string& FileName) : TAtomicFileStream([&] {
  TPrepared P;
  P.FileName = FileName;
  const fs::path Target = Resolve(FileName);
  P.FolderPath = Target.parent_path().string();
  P.TargetName = Target.filename().string();
  if (P.TargetName.empty()) P.Fail(EISDIR);  // a name ending in "/" names a folder
  P.Folder = open(P.FolderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (P.Folder < 0) P.Fail(errno);

  struct stat Facts {};
  const bool Exists = fstatat(P.Folder, P.TargetName.c_str(), &Facts, AT_SYMLINK_NOFOLLOW) == 0;
  if (!Exists && errno != ENOENT) P.Fail(errno);
  if (Exists && S_ISDIR(Facts.st_mode)) P.Fail(EISDIR);
  if (Exists && S_ISLNK(Facts.st_mode)) P.Fail(ELOOP);
  if (Exists && !S_ISREG(Facts.st_mode)) P.Fail(kErrorNotRegularFile);
  if (Exists) P.ProbeTarget(Facts);

  if (GUnnamed) {
    P.Handle = openat(P.Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (P.Handle < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) P.Fail(errno);
  }
  if (P.Handle < 0) P.CreateNamed();
  if (Exists) {
    // As the file it replaces: a cut and rewritten file would have kept
    // both. Where they cannot be set, the new file keeps its own.
    fchmod(P.Handle, Facts.st_mode & 0777);
    if (geteuid() == 0 && fchown(P.Handle, Facts.st_uid, Facts.st_gid) != 0) {
    }
  }
  return P;
}()) {}

TAtomicFileStream::TAtomicFileStream(TPrepared&& Prepared)
    : TFileStream(std::exchange(Prepared.Handle, -1), Prepared.FileName),
      FFolder(std::exchange(Prepared.Folder, -1)),
      FFolderPath(std::move(Prepared.FolderPath)),
      FTargetName(std::move(Prepared.TargetName)),
      FProbe(std::exchange(Prepared.Probe, -1)),
      FSlot(std::exchange(Prepared.Slot, -1)),
      FTempName(std::exchange(Prepared.TempName, {})) {}

TAtomicFileStream::~TAtomicFileStream() { Discard(); }

void TAtomicFileStream::Discard() noexcept {
  if (!FCommitted && !FTempName.empty()) unlinkat(FFolder, FTempName.c_str(), 0);
  FreeSlot(FSlot);
  FSlot = -1;
  ReleaseProbe(FProbe);
  FProbe = -1;
  if (FFolder >= 0) close(FFolder);
  FFolder = -1;
}

void TAtomicFileStream::GiveName() {
  char Self[64];
  std::snprintf(Self, sizeof Self, "/proc/self/fd/%d", Handle());
  for (int Tries = 0;; ++Tries) {
    FTempName = TemporaryName(FTargetName);
    FSlot = ClaimSlot(FFolderPath + "/" + FTempName);
    if (linkat(AT_FDCWD, Self, FFolder, FTempName.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    int Error = errno;
    // Without /proc the descriptor itself is linked, which needs privilege.
    if (Error == ENOENT && linkat(Handle(), "", FFolder, FTempName.c_str(), AT_EMPTY_PATH) == 0) return;
    if (Error == ENOENT) Error = errno;
    FreeSlot(FSlot);
    FSlot = -1;
    FTempName.clear();
    if (Error != EEXIST || Tries == 100) throw EFCreateError(FileName(), Error);
  }
}

void TAtomicFileStream::Commit() {
  // The signals that end the program wait on this thread until the file is
  // in place or gone; a handler on another thread waits for GCommitting.
  sigset_t Ending, Before;
  sigemptyset(&Ending);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&Ending, Signal);
  pthread_sigmask(SIG_BLOCK, &Ending, &Before);
  GCommitting.fetch_add(1);
  struct TRestore {
    sigset_t& Before;
    ~TRestore() {
      GCommitting.fetch_sub(1);
      pthread_sigmask(SIG_SETMASK, &Before, nullptr);
    }
  } Restore{Before};
  if (GEnding.load()) throw EFCreateError(FileName(), EINTR);  // the program is being ended

  if (FTempName.empty()) GiveName();
  if (renameat(FFolder, FTempName.c_str(), FFolder, FTargetName.c_str()) != 0) {
    const int Error = errno;
    unlinkat(FFolder, FTempName.c_str(), 0);
    FTempName.clear();
    throw EFCreateError(FileName(), Error);
  }
  FCommitted = true;
  FTempName.clear();
  Discard();
}

void DiscardUncommittedFiles() {
  const int SavedErrno = errno;
  GEnding.store(true);
  while (GCommitting.load() != 0) {
    // A Commit under way runs on another thread (its own holds these
    // signals back) and ends in moments.
  }
  for (TSlot& Slot : GSlots) {
    int Named = kNamed;
    if (Slot.State.compare_exchange_strong(Named, kDiscarding)) unlink(Slot.Path);
  }
  errno = SavedErrno;
}

void SetUnnamedTemporaryFiles(bool Enabled) { GUnnamed = Enabled; }
