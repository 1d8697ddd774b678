// One program for the window tests. Qt's settings would live under the
// user's configuration folder; the tests give it a folder of their own, set
// before anything of Qt starts, so that nothing of the user's is read or
// written, and what the program itself does with settings can be watched.

#include <QApplication>
#include <QTemporaryDir>

#include "ui/Startup.h"

using namespace norvane::ui;

int RunMainWindowTests(int argc, char** argv);
int RunAboutBoxTests(int argc, char** argv);
int RunFileNamesTests(int argc, char** argv);
int RunSkinTests(int argc, char** argv);
int RunStartupTests(int argc, char** argv);
int RunCommandLineTests(int argc, char** argv);

int main(int argc, char** argv) {
  QTemporaryDir Configuration;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Configuration.path()));
  QApplication App(argc, argv);
  InitialiseApplication(App);  // as the program does: the tests see the skinned widgets
  int Failures = RunMainWindowTests(argc, argv);
  Failures += RunAboutBoxTests(argc, argv);
  Failures += RunFileNamesTests(argc, argv);
  Failures += RunSkinTests(argc, argv);
  Failures += RunStartupTests(argc, argv);
  Failures += RunCommandLineTests(argc, argv);
  return Failures == 0 ? 0 : 1;
}
