#pragma once
// The main form's surroundings on a console: the open dialog answers with the
// file named on the command line, the save dialog with the --log file, the
// message box writes to standard error, and the log goes to standard output
// line by line as it is written.

#include <cstdio>
#include <string>

#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "cli/ProgressLine.h"

// Answers each Execute with the name it was last given, made absolute as a
// file dialog returns it.
class TConsoleFileDialog : public IOpenDialog, public ISaveDialog {
 public:
  void SetFileName(const std::string& FileName);
  const std::string& FileName() const { return FFileName; }
  bool Execute(std::string& FileName) override;

 private:
  std::string FFileName;
};

class TConsoleMessageBox : public IMessageBox {
 public:
  void ShowError(const std::string& Caption, const std::string& Text) override;
};

// Writes a failure's message as the default error box would show it, with
// the program's name in front, to standard error.
void ShowFailure(const std::string& Message);

// Echoes every line appended to Form's log to Out, flushed at once, above
// Progress when there is one.
void EchoLog(TMainForm& Form, std::FILE* Out, TProgressLine* Progress = nullptr);
