#pragma once
// The report log: an ordered list of single-byte text lines, without line
// breaks. The program only appends a line, clears the list, counts it, reads
// it and saves it; it never changes, inserts or removes a single line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Component.h"

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TLogChange { lcAdded, lcCleared };

// Called after every change, synchronously: lcAdded with the line just
// appended (now the last one), lcCleared with an empty Line once the list is
// empty. A window or a console shows the lines as they are written from it.
using TLogChangeEvent = std::function<void(TObject* Sender, TLogChange Change, const std::string& Line)>;

class TLogLines : public TObject {
 public:
  TLogChangeEvent OnChange;

  void Add(const std::string& Line);
  void Clear();
  int Count() const { return static_cast<int>(FLines.size()); }
  const std::string& Strings(int Index) const { return FLines.at(Index); }
  const std::vector<std::string>& Lines() const { return FLines; }

  // The whole text: every line followed by LineBreak, the last one included.
  std::string Text(const std::string& LineBreak = "\n") const;

  // Writes every line followed by CR LF, the last one included, and nothing
  // else (no byte-order mark). The file is created, or emptied if it exists,
  // and held exclusively until it is closed. Throws EFCreateError ("Cannot
  // create file "%s". %s") when it cannot be created or replaced, and
  // EWriteError ("Stream write error") when writing stops short; what was
  // written then stays in the file.
  void SaveToFile(const std::string& FileName) const;

 private:
  std::vector<std::string> FLines;
};
