#include "base/FileLease.h"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

namespace {

std::atomic<bool> GLeasesEnabled{true};

// The descriptors that hold a lease, for the signal handler: plain atomics,
// each the descriptor plus one (0: free).
constexpr int kHolders = 64;
std::atomic<int> GHolders[kHolders];
struct sigaction GPrevious {};  // the SIGIO handler before ours, called after it

// The system signals a lease break with SIGIO, which would end the program by
// default. Two breaks may arrive as one signal, so every lease that is being
// broken (the system then reports the type it is to be lowered to) is given up.
void OnLeaseBreak(int Signal, siginfo_t* Info, void* Context) {
  const int SavedErrno = errno;
  for (auto& Holder : GHolders) {
    const int Handle = Holder.load() - 1;
    if (Handle < 0) continue;
    const int Type = fcntl(Handle, F_GETLEASE);
    // A read lease being broken reports F_UNLCK, a write lease F_RDLCK or
    // F_UNLCK; a held lease reports its own type, which is what the
    // descriptor's access allows.
    const int Access = fcntl(Handle, F_GETFL) & O_ACCMODE;
    if (Type != (Access == O_RDONLY ? F_RDLCK : F_WRLCK)) fcntl(Handle, F_SETLEASE, F_UNLCK);
  }
  // SIGIO also tells of ready descriptors (O_ASYNC): whoever asked for that
  // before us hears of it still. The default would end the program.
  if (GPrevious.sa_flags & SA_SIGINFO) {
    GPrevious.sa_sigaction(Signal, Info, Context);
  } else if (GPrevious.sa_handler != SIG_DFL && GPrevious.sa_handler != SIG_IGN) {
    GPrevious.sa_handler(Signal);
  }
  errno = SavedErrno;
}

void InstallBreakHandler() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    struct sigaction Action {};
    Action.sa_sigaction = OnLeaseBreak;
    Action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGIO, &Action, &GPrevious);
  });
}

}  // namespace

TLeaseResult TakeLease(int Handle, bool Write) {
  if (!GLeasesEnabled) return TLeaseResult::lrUnavailable;
  InstallBreakHandler();
  // The holder is known to the handler before a break can come.
  auto Slot = std::find_if(std::begin(GHolders), std::end(GHolders), [Handle](auto& Holder) {
    int Free = 0;
    return Holder.compare_exchange_strong(Free, Handle + 1);
  });
  if (Slot == std::end(GHolders)) return TLeaseResult::lrUnavailable;
  if (fcntl(Handle, F_SETLEASE, Write ? F_WRLCK : F_RDLCK) == 0) return TLeaseResult::lrHeld;
  const int Error = errno;
  *Slot = 0;
  return Error == EAGAIN ? TLeaseResult::lrConflict : TLeaseResult::lrUnavailable;
}

void ReleaseLease(int Handle) {
  for (auto& Holder : GHolders)
    if (Holder == Handle + 1) {
      fcntl(Handle, F_SETLEASE, F_UNLCK);
      Holder = 0;
    }
}

bool LeaseHeld(int Handle, bool Write) { return fcntl(Handle, F_GETLEASE) == (Write ? F_WRLCK : F_RDLCK); }

void SetLeasesEnabled(bool Enabled) { GLeasesEnabled = Enabled; }
