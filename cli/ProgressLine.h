#pragma once
// A one-line progress display on a terminal: "nrv-fix: scan 42%". It stays
// hidden for the first half second of a run, is redrawn at most ten times a
// second, and is wiped when the run ends, so short runs never show it and
// nothing of it remains. Lines written above it (WriteAbove) keep it at the
// bottom. Updates may come from any thread.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/RunOptions.h"

class TProgressLine {
 public:
  // Out must be a terminal and outlive the display.
  explicit TProgressLine(std::FILE* Out) : FOut(Out) {}

  void BeginRun();
  void Update(TRunPhase Phase, int64_t Done, int64_t Total);
  void EndRun();  // wipes the line
  // Wipes the line, calls Write, then draws the line again where it was shown.
  void WriteAbove(const std::function<void()>& Write);

 private:
  using TClock = std::chrono::steady_clock;
  void Draw();
  void Wipe();

  std::FILE* FOut;
  std::mutex FLock;
  TClock::time_point FRunStart, FLastDraw;
  bool FInRun = false;
  std::string FText;      // the latest state, drawn or not
  size_t FShownWidth = 0;  // the width of what stands on the terminal; 0 for nothing
};

// Ends the run's display on every path, so a failure's message never shares
// a line with it.
class TProgressRun {
 public:
  explicit TProgressRun(TProgressLine* Line) : FLine(Line) {
    if (FLine) FLine->BeginRun();
  }
  ~TProgressRun() {
    if (FLine) FLine->EndRun();
  }
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

 private:
  TProgressLine* FLine;
};
