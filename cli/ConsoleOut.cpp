/*
 * Wraps a stdio stream so that a refused write or flush throws and marks the stream failed for
 * good.
 */
#include "cli/ConsoleOut.h"

#include <unistd.h>

#include <cerrno>

#include "base/Exceptions.h"
#include "base/SysUtils.h"

namespace norvane::cli {

namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(500);

}  // namespace

TConsoleOut::TConsoleOut(std::FILE* File, const char* Name)
    : FFile(File), FName(Name), FTerminal(isatty(fileno(File)) == 1), FLastFlush(std::chrono::steady_clock::now()) {
  setvbuf(FFile, nullptr, FTerminal ? _IOLBF : _IOFBF, 64 * 1024);
}

void TConsoleOut::Fail(int Error) {
  // Set before the throw, so that later calls of Write and Flush fail at their first line.
  FFailed = true;
  throw Exception(std::string("Cannot write to ") + FName + ". " + SysErrorMessage(Error != 0 ? Error : EIO));
}

void TConsoleOut::Write(std::string_view Text) {
  if (FFailed) Fail(EIO);
  // Cleared first, so that a short write that sets no errno is reported as EIO and not as some
  // older error.
  errno = 0;
  if (std::fwrite(Text.data(), 1, Text.size(), FFile) != Text.size()) Fail(errno);
}

void TConsoleOut::WriteLine(std::string_view Line) {
  Write(Line);
  Write("\n");
  FlushIfDue();
}

void TConsoleOut::FlushIfDue() {
  const auto Now = std::chrono::steady_clock::now();
  // Tested only when called: no timer flushes an idle stream.
  if (Now - FLastFlush >= kFlushInterval) Flush();
}

void TConsoleOut::Flush() {
  if (FFailed) Fail(EIO);
  errno = 0;
  if (std::fflush(FFile) != 0 || std::ferror(FFile)) Fail(errno);
  FLastFlush = std::chrono::steady_clock::now();
}

}  // namespace norvane::cli
