// Renders both windows to PNG files after a real fix run, for people to look
// at: ui_screenshots ARCHIVE FOLDER writes FOLDER/main.png (the main window
// with the run's report) and FOLDER/about.png. The open dialog is answered
// with ARCHIVE; everything else is the program's own.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

#include "tests/ui/TestServices.h"
#include "ui/About.h"
#include "ui/Startup.h"
#include "ui/frmMain.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshots ARCHIVE FOLDER\n");
    return 2;
  }
  InitialiseApplication(App);
  const QString Folder = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(Folder);

  TScriptedDialog Open;
  Open.Answers = {argv[1]};
  TForm1Services Services;
  Services.OpenDialog = &Open;
  TForm1 Form1(Services);
  TAboutBox AboutBox;
  Form1.SetAboutBox(&AboutBox);
  Form1.show();
  if (!QTest::qWaitForWindowExposed(&Form1)) return 1;
  Form1.sbtbtn1Click();
  QTest::qWait(50);
  if (!Form1.grab().save(Folder + QStringLiteral("/main.png"))) return 1;

  AboutBox.show();
  if (!QTest::qWaitForWindowExposed(&AboutBox)) return 1;
  QTest::qWait(50);
  if (!AboutBox.grab().save(Folder + QStringLiteral("/about.png"))) return 1;
  std::printf("%s/main.png\n%s/about.png\n", argv[2], argv[2]);
  return 0;
}
