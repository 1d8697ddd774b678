// The program's start-up: the application and its title, the main window
// Form1, the hidden about box AboutBox, the event loop. No command line is
// read. SIGTERM and SIGINT close the main window as its close button does,
// so the program still leaves with exit code 0.

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/Application.h"
#include "ui/About.h"
#include "ui/Skin.h"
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
  QCoreApplication::setApplicationName(QStringLiteral("Norvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
  QGuiApplication::setDesktopFileName(QStringLiteral("norvane"));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/norvane-48.png")));
  // The application title (SApplicationTitle) is the caption of the default
  // error box, which TForm1 shows. It is not set as Qt's display name, which
  // the desktop would add to every window's caption.
  ApplySkin(App);

  TForm1 Form1;
  TAboutBox AboutBox;
  Form1.SetAboutBox(&AboutBox);

  QSocketNotifier* Terminate = nullptr;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, GSignalPipe) == 0) {
    Terminate = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, &App);
    QObject::connect(Terminate, &QSocketNotifier::activated, &Form1, [&Form1] {
      char Byte;
      [[maybe_unused]] ssize_t Read = read(GSignalPipe[0], &Byte, 1);
      Form1.close();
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
