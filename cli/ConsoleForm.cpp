/*
 * Writes the form's failures to standard error behind the program's name, and copies lines added
 * to the form's log to a console stream.
 */
#include "cli/ConsoleForm.h"

#include <cstdio>

#include "app/Application.h"

namespace norvane::cli {

void TConsoleMessageBox::ShowError(const std::string&, const std::string& Text) { ShowFailure(Text); }

bool ShowFailure(const std::string& Message) {
  const std::string Line = "nrv-fix: " + ErrorBoxText(Message) + "\n";
  const bool Written = std::fwrite(Line.data(), 1, Line.size(), stderr) == Line.size();
  return std::fflush(stderr) == 0 && Written;
}

void EchoLog(TMainForm& Form, TConsoleOut& Out, TProgressLine* Progress) {
  // Into a pipe or file the log cannot collide with the progress line, so nothing is wiped then.
  TProgressLine* Shared = Out.IsTerminal() ? Progress : nullptr;
  Form.mmo1().OnChange = [&Out, Shared](TObject*, TLogChange Change, const std::string& Line) {
    if (Change != TLogChange::lcAdded) return;
    if (Shared) Shared->Wipe();
    Out.WriteLine(Line);
  };
}

}  // namespace norvane::cli
