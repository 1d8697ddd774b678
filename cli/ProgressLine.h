#pragma once
// A one-line progress display on a terminal: "nrv-fix: setup.exe: scan 42%",
// the file's name shortened to fit the terminal's width. It stays hidden for
// the first half second of a run and is redrawn at most ten times a second,
// however many report lines go by; it is wiped when the run ends, before a
// report line goes to the same terminal, and when a signal ends the program
// (WipeFromSignalHandler), so nothing of it remains.
//
// Every call but WipeFromSignalHandler comes from the run's thread: the one
// that calls the main form's Fix, where the form reports its progress.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/RunOptions.h"

namespace norvane::cli {

class TProgressLine {
 public:
  // Out must be a terminal and outlive the display; one display at a time.
  explicit TProgressLine(std::FILE* Out);

  void BeginRun(const std::string& FileName);
  void Update(TRunPhase Phase, int64_t Done, int64_t Total);
  void EndRun();  // wipes the line
  // Takes the line off the terminal if it is shown; the next Update that
  // may draw puts it back.
  void Wipe();

  // Takes the shown line off the terminal: for a handler of a signal that
  // ends the program. Async-signal-safe.
  static void WipeFromSignalHandler();

 private:
  using TClock = std::chrono::steady_clock;
  void Draw();

  std::FILE* FOut;
  TClock::time_point FRunStart, FLastDraw;
  bool FInRun = false;
  std::string FName;  // the file's name as the terminal may show it
  std::string FText;  // the latest state, drawn or not
};

// Ends the run's display on every path, so a failure's message never shares
// a line with it.
class TProgressRun {
 public:
  TProgressRun(TProgressLine* Line, const std::string& FileName) : FLine(Line) {
    if (FLine) FLine->BeginRun(FileName);
  }
  ~TProgressRun() {
    if (FLine) FLine->EndRun();
  }
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

 private:
  TProgressLine* FLine;
};

}  // namespace norvane::cli
