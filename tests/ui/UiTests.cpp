// One program for the window tests: the main window's, then the about box's.

#include <QApplication>

#include "ui/Startup.h"

int RunMainWindowTests(int argc, char** argv);
int RunAboutBoxTests(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  InitialiseApplication(App);  // as the program does: the tests see the skinned widgets
  int Failures = RunMainWindowTests(argc, argv);
  Failures += RunAboutBoxTests(argc, argv);
  return Failures == 0 ? 0 : 1;
}
