// The program's start-up: the application object, the main window Form1,
// the hidden about box AboutBox, the event loop. No command line is read.
// SIGTERM and SIGINT close the windows as their close buttons do, so the
// program still leaves with exit code 0.

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/About.h"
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
  QApplication App(argc, argv);
  InitialiseApplication(App);

  TForm1 Form1;
  TAboutBox AboutBox;
  Form1.SetAboutBox(&AboutBox);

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
