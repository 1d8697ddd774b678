// nrv-fix FILE...: the fix run of the "Open..." command, without a window.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProductSettings.h"
#include "base/Exceptions.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleForm.h"
#include "cli/JsonReport.h"
#include "cli/OutputPath.h"
#include "cli/ProgressLine.h"

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& Text) {
  std::fprintf(stderr, "nrv-fix: %s\nTry 'nrv-fix --help' for more information.\n", Text.c_str());
  return kExitUsage;
}

// Runs Command; on a failure shows its message and returns it as the error
// box shows it, otherwise nullopt.
template <class F>
std::optional<std::string> Attempt(F Command) {
  std::string Message;
  try {
    Command();
    return std::nullopt;
  } catch (const Exception& E) {
    Message = E.Message();
  } catch (const std::bad_alloc&) {
    Message = SOutOfMemory;
  } catch (const std::exception& E) {
    Message = E.what();
  }
  ShowFailure(Message);
  return ErrorBoxText(Message);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // dates and times in the user's locale

  const TCommandLine Args = ParseCommandLine(argc, argv);
  switch (Args.Command) {
    case TCommand::cmHelp:
      std::fputs(SUsage, stdout);
      return kExitFinished;
    case TCommand::cmVersion:
      std::printf("nrv-fix %s\n", SProductVersion);
      return kExitFinished;
    case TCommand::cmUsageError:
      return UsageError(Args.Error);
    case TCommand::cmRun:
      break;
  }

  TConsoleFileDialog Dialog;
  std::vector<std::string> Inputs;  // full names, as the runs will see them
  for (const std::string& File : Args.Files) {
    Dialog.SetFileName(File);
    Inputs.push_back(Dialog.FileName());
  }
  if (const std::string Problem = OutputPathProblem(Inputs, Args.OutputPath); !Problem.empty())
    return UsageError(Problem);

  TConsoleMessageBox MessageBox;
  TMainForm Form(nullptr, Dialog, Dialog, MessageBox);
  Form.Options.AnySize = true;  // no window: inputs of any size are salvaged
  if (Args.Deep) Form.Options.Judge = TJudge::jdDeep;
  Form.FormCreate();  // the introductory text stays off the console

  // Progress only for a person watching: never into a pipe or a log file.
  std::unique_ptr<TProgressLine> Progress;
  if (!Args.Quiet && !Args.Json && isatty(STDERR_FILENO)) {
    Progress = std::make_unique<TProgressLine>(stderr);
    Form.OnProgress = [Line = Progress.get()](TObject*, TRunPhase Phase, int64_t Done, int64_t Total) {
      Line->Update(Phase, Done, Total);
    };
  }
  std::unique_ptr<TJsonReport> Json;
  if (Args.Json) {
    Json = std::make_unique<TJsonReport>(Form);
  } else if (!Args.Quiet) {
    EchoLog(Form, stdout, Progress.get());
  }

  bool AllFinished = true;
  for (const std::string& Input : Inputs) {
    Dialog.SetFileName(Input);
    Form.Options.OutputName = OutputNameFor(Input, Args.OutputPath);
    if (Json) Json->BeginRun();
    const std::optional<std::string> Failure = Attempt([&] {
      TProgressRun Shown(Progress.get());
      Form.sbtbtn1Click();
    });
    if (Json) Json->WriteRun(stdout, Failure);
    AllFinished &= !Failure;
  }
  if (!Args.LogFile.empty()) {
    Dialog.SetFileName(Args.LogFile);
    AllFinished &= !Attempt([&] { Form.sbtbtn2Click(); });
  }
  return AllFinished ? kExitFinished : kExitFailed;
}
