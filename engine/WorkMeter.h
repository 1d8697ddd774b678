#pragma once
// What one proof has spent, in bytes of the image read and bytes decoded,
// and whether it must stop: because it was cancelled, or because it passed
// the allowance it was given. Every reader and decoder that a proof uses
// charges its meter as it goes, whatever the outcome, so that no input can
// make a proof cost more than the scan allows it.

#include <atomic>
#include <cstdint>

class TWorkMeter {
 public:
  // Cancel must outlive the meter.
  explicit TWorkMeter(const std::atomic<bool>& Cancel, int64_t Allowance = INT64_MAX)
      : FCancel(Cancel), FAllowance(Allowance) {}

  // Counts Bytes as spent; false once the proof must stop.
  bool Charge(uint64_t Bytes) {
    FSpent += static_cast<int64_t>(Bytes);
    return !Stopped();
  }
  bool Stopped() const { return Exhausted() || FCancel.load(std::memory_order_relaxed); }
  // The spending passed the allowance.
  bool Exhausted() const { return FSpent > FAllowance; }
  int64_t Spent() const { return FSpent; }

 private:
  const std::atomic<bool>& FCancel;
  int64_t FAllowance;
  int64_t FSpent = 0;
};
