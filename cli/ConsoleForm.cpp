#include "cli/ConsoleForm.h"

#include "app/Application.h"
#include "base/SysUtils.h"

void TConsoleFileDialog::SetFileName(const std::string& FileName) { FFileName = ExpandFileName(FileName); }

bool TConsoleFileDialog::Execute(std::string& FileName) {
  FileName = FFileName;
  return true;
}

void TConsoleMessageBox::ShowError(const std::string&, const std::string& Text) { ShowFailure(Text); }

void ShowFailure(const std::string& Message) {
  std::fprintf(stderr, "nrv-fix: %s\n", ErrorBoxText(Message).c_str());
  std::fflush(stderr);
}

void EchoLog(TMainForm& Form, std::FILE* Out, TProgressLine* Progress) {
  Form.mmo1().OnChange = [Out, Progress](TObject*, TLogChange Change, const std::string& Line) {
    if (Change != TLogChange::lcAdded) return;
    auto Write = [&] {
      std::fwrite(Line.data(), 1, Line.size(), Out);
      std::fputc('\n', Out);
      std::fflush(Out);
    };
    if (Progress) {
      Progress->WriteAbove(Write);
    } else {
      Write();
    }
  };
}
