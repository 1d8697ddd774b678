// Renders the windows to PNG files after a real fix run, for people to look
// at: ui_screenshots ARCHIVE FOLDER writes into FOLDER
//   main.png         the main window with the run's report
//   tooltip.png      the same after "Save Log..." into ARCHIVE's folder (the
//                    long status elided), the pointer on that button and its
//                    hint shown
//   log-end.png      the log scrolled to its end, both ways
//   about.png        the about box
//   open-dialog.png  the open dialog in ARCHIVE's folder, in detail view
//   save-dialog.png  the save dialog there, offering the saved log's name
// The open dialog is answered with ARCHIVE, the save dialog with a log file
// beside it; everything else is the program's own.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <memory>

#include "tests/ui/TestServices.h"
#include "ui/About.h"
#include "ui/QtDialogs.h"
#include "ui/Startup.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

bool Save(const QPixmap& Picture, const QString& Folder, const char* Name) {
  const QString Path = Folder + QLatin1Char('/') + QLatin1String(Name);
  if (!Picture.save(Path)) return false;
  std::printf("%s\n", qPrintable(Path));
  return true;
}

// The screen where Window and the tooltip lie, as the user sees it.
QPixmap ScreenAround(QWidget* Window, const QRect& Extra) {
  const QRect Area = Window->frameGeometry().united(Extra).adjusted(-4, -4, 4, 4);
  return Window->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
}

// One of the main window's dialogs, shown in Folder with the details listed.
bool ShootDialog(TForm1& Form1, const char* Name, const QString& Folder, const QString& Output, const char* File) {
  auto* Dialog = Form1.findChild<TFileDialog*>(QString::fromLatin1(Name));
  std::unique_ptr<QFileDialog> Shown(Dialog->CreateDialog());
  Shown->setViewMode(QFileDialog::Detail);
  Shown->setDirectory(Folder);
  Shown->show();
  if (!QTest::qWaitForWindowExposed(Shown.get())) return false;
  auto* Model = Shown->findChild<QFileSystemModel*>();
  // Pictured even when the folder stays empty.
  (void)QTest::qWaitFor([&] { return Model->rowCount(Model->index(Folder)) > 0; }, 5000);
  QTest::qWait(200);
  return Save(Shown->grab(), Output, File);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshots ARCHIVE FOLDER\n");
    return 2;
  }
  InitialiseApplication(App);
  const QString Folder = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(Folder);
  const QString ArchiveFolder = QFileInfo(QString::fromLocal8Bit(argv[1])).absolutePath();

  TScriptedDialog Open, SaveLog;
  Open.Answer(argv[1]);
  SaveLog.Answer(PathBytes(ArchiveFolder + QStringLiteral("/Norvane log of the damaged archive.txt")));
  TForm1Services Services;
  Services.OpenDialog = &Open;
  Services.SaveDialog = &SaveLog;
  TForm1 Form1(Services);
  TAboutBox AboutBox;
  Form1.SetAboutBox(&AboutBox);
  Form1.show();
  if (!QTest::qWaitForWindowExposed(&Form1)) return 1;
  Form1.sbtbtn1Click();
  QTest::qWait(50);
  if (!Save(Form1.grab(), Folder, "main.png")) return 1;

  // "Save Log...", then its hint, shown as the pointer resting on it shows it.
  Form1.sbtbtn2Click();
  auto* SaveLogButton = Form1.findChild<QWidget*>(QStringLiteral("sbtbtn2"));
  const QPoint Inside(30, 30);
  QEnterEvent Enter(Inside, SaveLogButton->mapTo(&Form1, Inside), SaveLogButton->mapToGlobal(Inside));
  QCoreApplication::sendEvent(SaveLogButton, &Enter);
  QTest::qWait(400);  // the hot text fades in
  QHelpEvent Help(QEvent::ToolTip, Inside, SaveLogButton->mapToGlobal(Inside));
  QCoreApplication::sendEvent(SaveLogButton, &Help);
  QTest::qWait(300);
  const QWidget* Tip = ShownToolTip();
  if (Tip == nullptr || !Save(ScreenAround(&Form1, Tip->frameGeometry()), Folder, "tooltip.png")) return 1;
  QEvent Leave(QEvent::Leave);
  QCoreApplication::sendEvent(SaveLogButton, &Leave);

  auto* Log = Form1.findChild<QPlainTextEdit*>(QStringLiteral("mmo1"));
  Log->verticalScrollBar()->setValue(Log->verticalScrollBar()->maximum());
  Log->horizontalScrollBar()->setValue(Log->horizontalScrollBar()->maximum());
  QTest::qWait(400);
  if (!Save(Form1.grab(), Folder, "log-end.png")) return 1;

  AboutBox.show();
  if (!QTest::qWaitForWindowExposed(&AboutBox)) return 1;
  QTest::qWait(50);
  if (!Save(AboutBox.grab(), Folder, "about.png")) return 1;
  AboutBox.hide();

  if (!ShootDialog(Form1, "dlgOpen1", ArchiveFolder, Folder, "open-dialog.png")) return 1;
  if (!ShootDialog(Form1, "dlgSave1", ArchiveFolder, Folder, "save-dialog.png")) return 1;
  return 0;
}
