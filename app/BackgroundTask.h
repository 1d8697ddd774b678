#pragma once
// Work that runs beside the run's own thread when a thread can be had, and
// on the run's thread otherwise: a system at its limit of threads (a
// container's pids limit, ulimit -u) makes a run slower, never a failure.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// How background tasks start their threads: empty for std::thread itself.
// Tests put one in place that refuses, throwing std::system_error as
// std::thread does at the system's limit. Set it while no task is starting.
using TThreadStart = std::function<std::thread(std::function<void()> Body)>;
void SetThreadStart(TThreadStart Start);
std::thread StartThread(std::function<void()> Body);

// One piece of work and its result. The work runs on a thread of its own,
// started by the constructor, or, when none could be started, on the
// caller's thread at the first Get. Everything the work reads must outlive
// the task: its thread is joined by Join or Get, and by the destructor as a
// last resort (the result is then dropped), so no thread outlives it. The
// work must not touch what the caller's thread uses meanwhile, other than
// through atomics.
template <class T>
class TBackgroundTask {
 public:
  explicit TBackgroundTask(std::function<T()> Work) : FWork(std::move(Work)) {
    try {
      FThread = StartThread([this] { Run(); });
      FOnThread = true;
    } catch (...) {
      // No thread (refused, or no memory for one): Get does the work.
    }
  }
  ~TBackgroundTask() {
    if (FThread.joinable()) FThread.join();
  }
  TBackgroundTask(const TBackgroundTask&) = delete;
  TBackgroundTask& operator=(const TBackgroundTask&) = delete;

  // Whether the work has a thread of its own.
  bool OnThread() const { return FOnThread; }

  // Waits at most Time for the work on its thread; true once it is done.
  // Without a thread, true only after Get.
  bool WaitFor(std::chrono::milliseconds Time) {
    std::unique_lock<std::mutex> Lock(FLock);
    return FDone.wait_for(Lock, Time, [this] { return FFinished; });
  }

  // Waits for the thread to end, if the work has one; the result stays for
  // Get.
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

  // The work's result, or what it threw, thrown again; the same at every
  // call. Waits for the thread, or does the work here when it has none.
  const T& Get() {
    Join();
    if (!FOnThread && !FFinished) Run();
    if (FError) std::rethrow_exception(FError);
    return *FResult;
  }

 private:
  void Run() noexcept {
    try {
      FResult.emplace(FWork());
    } catch (...) {
      FError = std::current_exception();
    }
    std::lock_guard<std::mutex> Lock(FLock);
    FFinished = true;
    FDone.notify_all();
  }

  std::function<T()> FWork;
  std::optional<T> FResult;
  std::exception_ptr FError;
  std::mutex FLock;  // guards FFinished
  std::condition_variable FDone;
  bool FFinished = false;
  bool FOnThread = false;  // written before Get and WaitFor are called, by the constructor
  std::thread FThread;
};
