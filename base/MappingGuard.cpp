#include "base/MappingGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

// The guarded ranges, read by the signal handler: plain atomics only.
struct TSlot {
  std::atomic<uintptr_t> Begin{0}, End{0};  // End 0: the slot is free
  std::atomic<bool> Faulted{false};
};
constexpr int kSlots = 16;
TSlot GSlots[kSlots];
std::mutex GSlotsLock;  // between threads that take and free slots
struct sigaction GPrevious {};
// Read by the handler, which may not ask the system (sysconf is not
// async-signal-safe); set once before the handler is installed.
uintptr_t GPageSize = 0;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const int SavedErrno = errno;
  const auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  for (TSlot& Slot : GSlots) {
    if (Address < Slot.Begin.load() || Address >= Slot.End.load()) continue;
    const uintptr_t Page = Address & ~(GPageSize - 1);
    // mmap is not on signal-safety(7)'s list, but glibc's is a bare system
    // call that takes no lock, and nothing else can put zeros in place.
    void* Zeros = mmap(reinterpret_cast<void*>(Page), GPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                       -1, 0);
    if (Zeros != MAP_FAILED) {
      Slot.Faulted = true;
      errno = SavedErrno;
      return;  // the read is tried again, on the zeros
    }
  }
  // Not ours: whoever handled SIGBUS before (a sanitizer, the default) does.
  if (GPrevious.sa_flags & SA_SIGINFO) {
    GPrevious.sa_sigaction(Signal, Info, Context);
  } else if (GPrevious.sa_handler != SIG_DFL && GPrevious.sa_handler != SIG_IGN) {
    GPrevious.sa_handler(Signal);
  } else {
    signal(SIGBUS, SIG_DFL);  // the read faults again and ends the program as it would have
  }
  errno = SavedErrno;
}

void InstallHandler() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    GPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction Action {};
    Action.sa_sigaction = OnBusError;
    Action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGBUS, &Action, &GPrevious);
  });
}

}  // namespace

TMappingGuard::TMappingGuard(const void* Begin, size_t Length) {
  if (Length == 0) return;
  InstallHandler();
  std::lock_guard<std::mutex> Lock(GSlotsLock);
  for (int I = 0; I < kSlots; ++I) {
    if (GSlots[I].End != 0) continue;
    GSlots[I].Faulted = false;
    GSlots[I].Begin = reinterpret_cast<uintptr_t>(Begin);
    GSlots[I].End = reinterpret_cast<uintptr_t>(Begin) + Length;
    FSlot = I;
    return;
  }
}

TMappingGuard::~TMappingGuard() {
  if (FSlot < 0) return;
  std::lock_guard<std::mutex> Lock(GSlotsLock);
  GSlots[FSlot].End = 0;
  GSlots[FSlot].Begin = 0;
}

bool TMappingGuard::Faulted() const { return FSlot >= 0 && GSlots[FSlot].Faulted; }
