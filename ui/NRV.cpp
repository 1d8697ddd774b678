// The program's start-up: the command line, the application object, the main
// window Form1, the hidden about box AboutBox, the event loop. `nrv FILE`
// (the desktop's "Open with") runs "Open..." on FILE once the window shows.
// SIGTERM and SIGINT close the windows as their close buttons do, so the
// program still leaves with exit code 0.

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "base/SysUtils.h"
#include "ui/About.h"
#include "ui/CommandLine.h"
#include "ui/Startup.h"
#include "ui/frmMain.h"

namespace {

int GSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char Byte = 1;
  [[maybe_unused]] ssize_t Written = write(GSignalPipe[1], &Byte, 1);  // async-signal-safe
}

}  // namespace

int main(int argc, char* argv[]) {
  const TCommandLine Command = ParseCommandLine(argc, argv);
  switch (Command.Action) {
    case TCommandAction::caHelp:
      std::fputs(SNrvUsage, stdout);
      return 0;
    case TCommandAction::caVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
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
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
  }

  Form1.show();
  return App.exec();
}
