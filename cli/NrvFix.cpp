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
#include "base/SysUtils.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleForm.h"
#include "cli/ConsoleOut.h"
#include "cli/Interruption.h"
#include "cli/JsonReport.h"
#include "cli/OutputPath.h"
#include "cli/PartialOption.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressLine.h"

using namespace norvane::cli;

namespace {

constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& Text) {
  std::fprintf(stderr, "nrv-fix: %s\nTry 'nrv-fix --help' for more information.\n", Text.c_str());
  return kExitUsage;
}

// The failure's message as the default error box shows it.
std::string MessageOf(const std::exception& E) {
  if (const auto* Failure = dynamic_cast<const EFWriteError*>(&E))  // --log: say which file, and why
    return "Cannot write file \"" + ExpandFileName(Failure->FileName()) + "\". " +
           SysErrorMessage(Failure->ErrorCode() != 0 ? Failure->ErrorCode() : ENOSPC);
  if (dynamic_cast<const std::bad_alloc*>(&E)) return SOutOfMemory;
  return E.what();
}

// Runs Command; on a failure shows its message and returns it as the error
// box shows it, otherwise nullopt.
template <class F>
std::optional<std::string> Attempt(F Command) {
  std::string Message;
  try {
    Command();
    return std::nullopt;
  } catch (const std::exception& E) {
    Message = MessageOf(E);
  }
  ShowFailure(Message);
  return ErrorBoxText(Message);
}

// --help and --version: the text, and a failure when it could not be written.
int Print(TConsoleOut& Out, const std::string& Text) {
  return Attempt([&] {
           Out.Write(Text);
           Out.Flush();
         })
             ? kExitFailed
             : kExitFinished;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // dates and times in the user's locale
  TConsoleOut Out(stdout, "standard output");

  const TFixCommandLine Args = ParseFixCommandLine(argc, argv);
  switch (Args.Command) {
    case TFixCommand::fcHelp:
      return Print(Out, SFixUsage);
    case TFixCommand::fcVersion:
      return Print(Out, std::string("nrv-fix ") + SProductVersion + "\n");
    case TFixCommand::fcUsageError:
      return UsageError(Args.Error);
    case TFixCommand::fcRun:
      break;
  }

  std::vector<std::string> Inputs;  // full names, as the runs will see them
  for (const std::string& File : Args.Files) Inputs.push_back(File == "-" ? File : ExpandFileName(File));
  if (const std::string Problem = CommandLineProblem(Args, Inputs); !Problem.empty()) return UsageError(Problem);
  std::string Password;
  try {
    Password = ReadPassword(Args.PasswordFile);
  } catch (const Exception& E) {
    return UsageError(E.Message());
  }
  if (const std::string Problem = PartialFolderProblem(Args, Inputs); !Problem.empty()) return UsageError(Problem);
  const std::vector<std::string> PartialPrefix = PartialPrefixes(Inputs);
  InstallInterruptHandlers();

  TNoDialog NoDialog;
  TConsoleMessageBox MessageBox;
  TMainForm Form(nullptr, NoDialog, NoDialog, MessageBox);
  Form.Options.AnySize = true;      // no window: inputs of any size are salvaged
  Form.Options.ReadStreams = true;  // and standard input and pipes, into -o
  Form.Options.Judge = Args.Judge;
  Form.Options.Password = std::move(Password);
  if (!Args.PartialFolder.empty()) Form.Options.PartialFolder = ExpandFileName(Args.PartialFolder);
  // The proving judge takes a split archive's parts as one; the structural
  // one reads the file named, as the window does.
  Form.Options.JoinSplits = Args.Judge == TJudge::jdDeep;
  Form.mmo1().KeepLines(!Args.LogFile.empty());  // the report is kept only to be saved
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
    Json = std::make_unique<TJsonReport>(Form, Out);
  } else if (!Args.Quiet) {
    EchoLog(Form, Out, Progress.get());
  }
  // What was reported must have reached standard output before an archive
  // replaces an earlier one: a report that cannot be written fails the run.
  Form.OnBeforeCommit = [&Out](TObject*) { Out.Flush(); };

  // A bound of --partial reached is no failure: the run goes on without it.
  Form.OnPartialLimit = [&Form, Line = Progress.get()](TObject*, const std::string& Text) {
    if (Line) Line->Wipe();
    std::fprintf(stderr, "nrv-fix: %s: %s\n", Form.LastRun().InputName.c_str(), Text.c_str());
  };

  bool AllFinished = true;
  for (size_t I = 0; I < Inputs.size(); ++I) {
    const std::string& Input = Inputs[I];
    Form.Options.OutputName = OutputNameFor(Input, Args.OutputPath);
    Form.Options.PartialPrefix = PartialPrefix[I];
    if (Json) Json->BeginRun();
    std::optional<std::string> Failure = Attempt([&] {
      TProgressRun Shown(Progress.get(), Input);
      Form.Fix(Input);
      Out.Flush();
    });
    if (Json && !Out.Failed()) {
      if (auto Unwritten = Attempt([&] { Json->EndRun(Failure); })) Failure = Unwritten;
    }
    AllFinished &= !Failure;
    if (Out.Failed()) break;  // nothing more can be reported
  }
  if (!Args.LogFile.empty()) AllFinished &= !Attempt([&] { Form.SaveLog(Args.LogFile); });
  return AllFinished ? kExitFinished : kExitFailed;
}
