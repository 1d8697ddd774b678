#include "cli/Interruption.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "base/AtomicFileStream.h"
#include "cli/ProgressLine.h"

namespace norvane::cli {

namespace {

pthread_t GRunThread;  // the thread that runs the fix, set before the handlers

// Async-signal-safe throughout; errno is kept although the program ends.
// The work is done on the run's thread, which draws the progress line and
// commits archives (with these signals held back meanwhile): a signal that
// the system gave another thread is passed on to it.
void OnInterrupt(int Signal) {
  const int SavedErrno = errno;
  if (!pthread_equal(pthread_self(), GRunThread)) {
    pthread_kill(GRunThread, Signal);
    errno = SavedErrno;
    return;
  }
  DiscardUncommittedFiles();
  TProgressLine::WipeFromSignalHandler();
  // The signal again, with its default action: it is held back until this
  // handler returns, then ends the program with the status it gives.
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  sigaction(Signal, &Default, nullptr);
  raise(Signal);
  errno = SavedErrno;
}

}  // namespace

void InstallInterruptHandlers() {
  GRunThread = pthread_self();
  struct sigaction Action {};
  Action.sa_handler = OnInterrupt;
  sigemptyset(&Action.sa_mask);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&Action.sa_mask, Signal);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction Before {};
    sigaction(Signal, nullptr, &Before);
    // A signal ignored by whoever started the program (nohup, a shell's
    // background job) stays ignored.
    if (Before.sa_handler != SIG_IGN) sigaction(Signal, &Action, nullptr);
  }
  struct sigaction Ignore {};
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  sigaction(SIGXFSZ, &Ignore, nullptr);
}

}  // namespace norvane::cli
