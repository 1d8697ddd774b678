// The program's start-up: the command line, the application object, the main
// window Form1, the hidden about box AboutBox, the event loop. `nrv FILE`
// (the desktop's "Open with") runs the fix on FILE once the window shows;
// `nrv --deep` makes every run of the window prove its entries.
//
// SIGTERM, SIGINT, SIGHUP and SIGPIPE close the windows as their close
// buttons do, so the program still leaves with exit code 0; a fix run under
// way is stopped first (it ends as a failed run ends, leaving an earlier
// archive as it was, but shows no error box). The handler only sets the
// run's stop flag and wakes the event loop through a socket.

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "app/MainForm.h"
#include "base/SysUtils.h"
#include "ui/About.h"
#include "ui/CommandLine.h"
#include "ui/Startup.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

int GSignalPipe[2] = {-1, -1};

// Async-signal-safe: an atomic store and a write.
void OnTerminate(int) {
  const int SavedErrno = errno;
  TMainForm::Interrupt();
  const char Byte = 1;
  [[maybe_unused]] ssize_t Written = write(GSignalPipe[1], &Byte, 1);
  errno = SavedErrno;
}

// --help and --version: the text, or a failure when standard output takes
// it not (a full disk, a closed pipe).
int Print(const std::string& Text) {
  errno = 0;
  const bool Written = std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
  if (std::fflush(stdout) == 0 && Written && !std::ferror(stdout)) return 0;
  const std::string Reason = SysErrorMessage(errno != 0 ? errno : EIO);
  std::fprintf(stderr, "nrv: Cannot write to standard output. %s.\n", Reason.c_str());
  return kExitFailed;
}

}  // namespace

int main(int argc, char* argv[]) {
  const TCommandLine Command = ParseCommandLine(argc, argv);
  switch (Command.Action) {
    case TCommandAction::caHelp:
      return Print(SNrvUsage);
    case TCommandAction::caVersion:
      return Print(VersionText());
    case TCommandAction::caUsageError:
      std::fputs(UsageErrorText(Command.Error).c_str(), stderr);
      return kExitUsage;
    case TCommandAction::caOpenWindow:
      break;
  }

  int QtArgc = 1;  // the command line is the program's own: Qt reads none of it
  QApplication App(QtArgc, argv);
  InitialiseApplication(App);

  TForm1 Form1;
  TAboutBox AboutBox;
  Form1.SetAboutBox(&AboutBox);
  if (Command.Deep) Form1.Form().Options.Judge = TJudge::jdDeep;
  // A file dialog returns a full path; so does the command line's FILE.
  if (Command.FileName) Form1.OpenWhenShown(ExpandFileName(*Command.FileName));

  QSocketNotifier* Terminate = nullptr;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, GSignalPipe) == 0) {
    Terminate = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, &App);
    QObject::connect(Terminate, &QSocketNotifier::activated, &Form1, [] {
      char Byte;
      [[maybe_unused]] ssize_t Read = read(GSignalPipe[0], &Byte, 1);
      // The about box too, should it be open: its modal showing ends, and
      // closing the main window then ends the program.
      QApplication::closeAllWindows();
    });
    struct sigaction Action {};
    Action.sa_handler = OnTerminate;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (int Signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(Signal, &Action, nullptr);
  }
  // Writes beyond the file size limit (ulimit -f) fail as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);

  Form1.show();
  return App.exec();
}
