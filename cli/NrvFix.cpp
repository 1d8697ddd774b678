// nrv-fix FILE...: the fix run of the "Open..." command, without a window.

#include <clocale>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/ProductSettings.h"
#include "base/Exceptions.h"
#include "cli/ConsoleForm.h"

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const SUsage =
    "Usage: nrv-fix [--deep] [--log FILE] FILE...\n"
    "Salvages the intact entries of each damaged ZIP archive or self-extracting\n"
    "ZIP program FILE into a new archive beside it, named after it with its\n"
    "extension replaced by _NRV.zip, and writes the report to standard output.\n"
    "\n"
    "  --deep      prove each entry by decompressing it and checking its CRC-32\n"
    "  --log FILE  save the last run's report to FILE (lines end in CR LF)\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every run finished, 1 when any failed, 2 for a usage error.\n";

int UsageError(const std::string& Text) {
  std::fprintf(stderr, "nrv-fix: %s\nTry 'nrv-fix --help' for more information.\n", Text.c_str());
  return kExitUsage;
}

// Runs Command; on a failure shows its message and returns false.
template <class F>
bool Attempt(F Command) {
  try {
    Command();
    return true;
  } catch (const Exception& E) {
    ShowFailure(E.Message());
  } catch (const std::bad_alloc&) {
    ShowFailure(SOutOfMemory);
  } catch (const std::exception& E) {
    ShowFailure(E.what());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // dates and times in the user's locale

  std::vector<std::string> Files;
  std::string LogFile;
  bool Deep = false;
  bool OptionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string Arg = argv[i];
    if (OptionsEnd || Arg.empty() || Arg[0] != '-' || Arg == "-") {
      Files.push_back(Arg);
    } else if (Arg == "--") {
      OptionsEnd = true;
    } else if (Arg == "--help") {
      std::fputs(SUsage, stdout);
      return kExitFinished;
    } else if (Arg == "--version") {
      std::printf("nrv-fix %s\n", SProductVersion);
      return kExitFinished;
    } else if (Arg == "--deep") {
      Deep = true;
    } else if (Arg == "--log") {
      if (++i == argc || argv[i][0] == '\0') return UsageError("option '--log' needs a file name");
      LogFile = argv[i];
    } else if (Arg.rfind("--log=", 0) == 0 && Arg.size() > 6) {
      LogFile = Arg.substr(6);
    } else {
      return UsageError("unknown option '" + Arg + "'");
    }
  }
  if (Files.empty()) return UsageError("no file given");

  TConsoleFileDialog Dialog;
  TConsoleMessageBox MessageBox;
  TMainForm Form(nullptr, Dialog, Dialog, MessageBox);
  Form.Options.AnySize = true;  // no window: inputs of any size are salvaged
  if (Deep) Form.Options.Judge = TJudge::jdDeep;
  Form.FormCreate();  // the introductory text stays off the console
  EchoLog(Form, stdout);

  bool AllFinished = true;
  for (const std::string& File : Files) {
    Dialog.SetFileName(File);
    AllFinished &= Attempt([&] { Form.sbtbtn1Click(); });
  }
  if (!LogFile.empty()) {
    Dialog.SetFileName(LogFile);
    AllFinished &= Attempt([&] { Form.sbtbtn2Click(); });
  }
  return AllFinished ? kExitFinished : kExitFailed;
}
