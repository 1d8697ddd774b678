#pragma once
// A few threads that prove entries of one image ahead of the scan that
// reports them. Jobs are taken in the order given; each thread has its own
// prover and decoder. A pool of no threads proves each job when it is taken,
// on the taker's thread. The image must stay unchanged while the pool lives.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/EntryProof.h"

class TProofPool {
 public:
  // The proof of the header at one position, once a thread has come to it.
  class TJob {
   public:
    TJob(int64_t Offset, int64_t Allowance) : FOffset(Offset), FAllowance(Allowance), FVerdict(FPromise.get_future()) {}
    int64_t Offset() const { return FOffset; }
    // A job not begun is skipped; one under way stops soon. Its verdict is
    // then never to be taken.
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }

   private:
    friend class TProofPool;
    int64_t FOffset;
    int64_t FAllowance;  // what the proof may cost at most
    std::atomic<bool> FCancelled{false};
    std::promise<TEntryProof> FPromise;
    std::future<TEntryProof> FVerdict;
  };

  // Starts Threads threads. Throws std::system_error when a thread cannot be
  // started, with none left running.
  // Password, when not empty, opens encrypted entries.
  TProofPool(const uint8_t* Image, int64_t Size, unsigned Threads, std::string_view Password = {});
  // Cancels every job queued or under way and waits for the threads to end.
  ~TProofPool();
  TProofPool(const TProofPool&) = delete;
  TProofPool& operator=(const TProofPool&) = delete;

  // The proof of the header at Offset, which stops once its cost passes
  // Allowance.
  std::shared_ptr<TJob> Submit(int64_t Offset, int64_t Allowance);
  // The verdict of a job not cancelled, once it is there; rethrows what the
  // proof threw (std::bad_alloc).
  TEntryProof Take(TJob& Job);

 private:
  void Work(size_t Slot);
  void Stop();

  const uint8_t* FImage;
  int64_t FSize;
  std::string_view FPassword;  // the caller's, which outlives the pool
  TEntryProver FTakerProver;  // for a pool of no threads
  std::mutex FLock;  // guards the three fields below
  std::condition_variable FWake;
  std::deque<std::shared_ptr<TJob>> FQueue;
  std::vector<std::shared_ptr<TJob>> FRunning;  // each thread's job under way, by slot
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};
