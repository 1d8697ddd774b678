#pragma once
// The main form's surroundings on a console: no dialog is ever shown (the
// program calls the run and the log's saving itself), the message box and
// failures write to standard error, and the log goes to standard output
// line by line as it is written.

#include <string>

#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "cli/ConsoleOut.h"
#include "cli/ProgressLine.h"

namespace norvane::cli {

// A dialog that is never to be shown; if it were, it would be cancelled.
class TNoDialog : public IOpenDialog, public ISaveDialog {
 public:
  bool Execute(std::string&) override { return false; }
};

class TConsoleMessageBox : public IMessageBox {
 public:
  void ShowError(const std::string& Caption, const std::string& Text) override;
};

// Writes a failure's message as the default error box would show it, with
// the program's name in front, to standard error. Returns false when
// standard error took it not.
bool ShowFailure(const std::string& Message);

// Echoes every line appended to Form's log to Out. When Out is the terminal
// that Progress draws on, the progress line is wiped before each line, to
// be drawn again below it at its next update.
void EchoLog(TMainForm& Form, TConsoleOut& Out, TProgressLine* Progress = nullptr);

}  // namespace norvane::cli
