/*
 * Runs proofs on worker threads: Submit queues a job, Work pops it and proves it outside the lock,
 * and Take waits on the job's future. The queue, running slots and stop flag are shared under
 * FLock. Stop serves both the destructor and a constructor that fails midway.
 */
#include "engine/ProofPool.h"

TProofPool::TProofPool(const uint8_t* Image, int64_t Size, unsigned Threads, std::string_view Password)
    : FImage(Image), FSize(Size), FPassword(Password), FTakerProver(Image, Size, Password), FRunning(Threads) {
  try {
    for (size_t Slot = 0; Slot < FRunning.size(); ++Slot) FThreads.emplace_back(&TProofPool::Work, this, Slot);
  } catch (...) {
    // No destructor runs after a constructor throws, and destroying a joinable std::thread would
    // terminate the program.
    Stop();
    throw;
  }
}

TProofPool::~TProofPool() { Stop(); }

void TProofPool::Stop() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FStopping = true;
    FQueue.clear();
    for (const auto& Job : FRunning)
      if (Job) Job->Cancel();
  }
  FWake.notify_all();
  // Joined without FLock, which a worker must take again to see FStopping.
  for (auto& Thread : FThreads) Thread.join();
  FThreads.clear();
}

std::shared_ptr<TProofPool::TJob> TProofPool::Submit(int64_t Offset, int64_t Allowance) {
  auto Job = std::make_shared<TJob>(Offset, Allowance);
  if (FThreads.empty()) return Job;  // proved when taken
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FQueue.push_back(Job);
  }
  FWake.notify_one();
  return Job;
}

TEntryProof TProofPool::Take(TJob& Job) {
  if (FThreads.empty()) return FTakerProver.Prove(Job.FOffset, Job.FCancelled, Job.FAllowance);
  // get() empties the future, so a job can be taken only once.
  return Job.FVerdict.get();
}

void TProofPool::Work(size_t Slot) {
  TEntryProver Prover(FImage, FSize, FPassword);
  for (;;) {
    std::shared_ptr<TJob> Job;
    {
      std::unique_lock<std::mutex> Guard(FLock);
      FRunning[Slot].reset();
      FWake.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
      if (FStopping) return;
      Job = std::move(FQueue.front());
      FQueue.pop_front();
      if (Job->FCancelled.load(std::memory_order_relaxed)) continue;
      // Recorded under the same lock as the pop, so Stop finds the job in one place or the other.
      FRunning[Slot] = Job;
    }
    // Whatever the proof throws goes to whoever takes the verdict.
    try {
      Job->FPromise.set_value(Prover.Prove(Job->FOffset, Job->FCancelled, Job->FAllowance));
    } catch (...) {
      Job->FPromise.set_exception(std::current_exception());
    }
  }
}
