#pragma once
// The report log: an ordered list of single-byte text lines, without line
// breaks. The program only appends a line, clears the list, counts it, reads
// it and saves it; it never changes, inserts or removes a single line.
//
// A log may grow with the input (one line for every header found, and a
// damaged file can hold one header every 4 bytes), so the kept lines stay in
// memory only up to a small amount; beyond it they go to a temporary file
// that no other program can see and that goes with the log. A log that
// keeps no lines (a console echoing them as they come, with no log file to
// save) only announces and counts them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Component.h"

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TLogChange { lcAdded, lcCleared };

// Called after every change, synchronously: lcAdded with the line just
// appended (now the last one), lcCleared with an empty Line once the list is
// empty. A window or a console shows the lines as they are written from it;
// what the handler throws leaves Add or Clear, with the change made.
using TLogChangeEvent = std::function<void(TObject* Sender, TLogChange Change, const std::string& Line)>;

class TLogLines : public TObject {
 public:
  // The kept lines' bytes that stay in memory before the rest goes to the
  // temporary file.
  static constexpr size_t kMemoryLimit = size_t{1} << 20;

  explicit TLogLines(size_t MemoryLimit = kMemoryLimit) : FMemoryLimit(MemoryLimit) {}
  ~TLogLines() override;

  TLogChangeEvent OnChange;

  // Whether lines are kept for Lines, Text and SaveToFile (the default).
  // Lines added while they are not kept are counted, announced and gone.
  void KeepLines(bool Keep) { FKeep = Keep; }

  void Add(const std::string& Line);
  void Clear();
  int64_t Count() const { return FCount; }

  // The kept lines, read back (for small logs: tests and the window).
  std::string Strings(int64_t Index) const;
  std::vector<std::string> Lines() const;
  // The whole text: every kept line followed by LineBreak, the last one included.
  std::string Text(const std::string& LineBreak = "\n") const;
  // Calls Visit with each kept line in order.
  void ForEachLine(const std::function<void(std::string_view Line)>& Visit) const;

  // Writes every kept line followed by CR LF, the last one included, and
  // nothing else (no byte-order mark). The file is created, or emptied if it
  // exists, and held exclusively until it is closed. Throws EFCreateError
  // ("Cannot create file "%s". %s") when it cannot be created or replaced,
  // and EFWriteError ("Stream write error") when writing stops short; what
  // was written then stays in the file.
  void SaveToFile(const std::string& FileName) const;

 private:
  void Spool();

  size_t FMemoryLimit;
  bool FKeep = true;
  int64_t FCount = 0;
  // The kept lines as records: a 4-byte little-endian length, then the
  // line. The first FSpooled bytes of records are in the file FSpool, the
  // rest in FTail.
  int FSpool = -1;
  bool FSpoolFailed = false;  // no file could be had, or written: all stays in memory
  int64_t FSpooled = 0;
  std::string FTail;
};
