#pragma once
// A standard stream for reports: written through stdio's buffer, which goes
// out line by line on a terminal and otherwise when full, at least every
// half second, and when flushed. A write that the system refuses throws
// Exception("Cannot write to standard output. <system text>"), and the
// stream stays failed: a report that cannot be written must not pass for
// one that was.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace norvane::cli {

class TConsoleOut {
 public:
  // File is stdout or stderr; Name says which in messages.
  TConsoleOut(std::FILE* File, const char* Name);

  void Write(std::string_view Text);
  void WriteLine(std::string_view Line);  // Line and a line break
  void Flush();
  // Flushes when the last flush is half a second ago.
  void FlushIfDue();
  bool Failed() const { return FFailed; }
  bool IsTerminal() const { return FTerminal; }

 private:
  [[noreturn]] void Fail(int Error);

  std::FILE* FFile;
  const char* FName;
  bool FTerminal;
  bool FFailed = false;
  std::chrono::steady_clock::time_point FLastFlush;
};

}  // namespace norvane::cli
