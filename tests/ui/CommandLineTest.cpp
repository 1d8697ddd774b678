// nrv's command line: how it is read, what the program answers without a
// display, and `nrv FILE`, which runs "Open..." on FILE once the window shows.

#include <QFile>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "tests/ui/TestServices.h"
#include "ui/ByteNames.h"
#include "ui/CommandLine.h"
#include "ui/QtDialogs.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

// Checks the command line at three depths: ParseCommandLine called directly, the built program run
// as a child process, and a TForm1 told to open a file. The parser and process cases come from
// tables, the latter comparing exit code and both output streams. The window cases call
// OpenWhenShown before show(), then let the event loop run until the status bar or a message box
// gives the result. Tests that write files share one temporary folder, which is removed after the
// last test.
QString Status(const TForm1& Form) { return Form.findChild<QStatusBar*>(QStringLiteral("stsbr1"))->currentMessage(); }

const char* const SUsageTail = "Try 'nrv --help' for more information.\n";

}  // namespace

class TCommandLineTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FDir;

 private slots:
  // QTemporaryDir goes through Qt, which cannot see the names made here.
  void cleanupTestCase() { std::filesystem::remove_all(PathBytes(FDir.path())); }

  // An option counts wherever it stands before "--": "a.zip --help" asks for help and drops the
  // file name. After "--" words are file names, so "-- a.zip --help" has two of them and is an
  // error.
  void ReadsTheArguments() {
    using A = TCommandAction;
    static const struct {
      std::vector<const char*> Args;
      TCommandAction Action;
      const char* FileName;  // null: none
      const char* Error;
    } kCases[] = {
        {{}, A::caOpenWindow, nullptr, ""},
        {{"a.zip"}, A::caOpenWindow, "a.zip", ""},
        {{"caf\xE9.zip"}, A::caOpenWindow, "caf\xE9.zip", ""},
        {{"-"}, A::caOpenWindow, "-", ""},
        {{""}, A::caOpenWindow, "", ""},
        {{"--", "-x.zip"}, A::caOpenWindow, "-x.zip", ""},
        {{"--", "--help"}, A::caOpenWindow, "--help", ""},
        {{"--help"}, A::caHelp, nullptr, ""},
        {{"--version"}, A::caVersion, nullptr, ""},
        {{"a.zip", "--help"}, A::caHelp, nullptr, ""},
        {{"a.zip", "b.zip", "--version"}, A::caVersion, nullptr, ""},
        {{"--bogus", "--help"}, A::caUsageError, nullptr, "unknown option '--bogus'"},
        {{"-h"}, A::caUsageError, nullptr, "unknown option '-h'"},
        {{"--help=x"}, A::caUsageError, nullptr, "unknown option '--help=x'"},
        {{"a.zip", "b.zip"}, A::caUsageError, nullptr, "only one FILE can be opened"},
        {{"--", "a.zip", "--help"}, A::caUsageError, nullptr, "only one FILE can be opened"},
    };
    for (const auto& C : kCases) {
      std::vector<const char*> Argv{"nrv"};
      Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
      // Argv has no closing null pointer, so the parser must go by the count: {"a.zip", "b.zip"}
      // arrives as three pointers, the program name first.
      const TCommandLine Command = ParseCommandLine(static_cast<int>(Argv.size()), Argv.data());
      const QByteArray Case = QByteArray("nrv ") + QByteArrayList(C.Args.begin(), C.Args.end()).join(' ');
      QVERIFY2(Command.Action == C.Action, Case);
      // An empty argument is still a file name: {""} must give a value that holds "", while null
      // in the table stands for no value. A failed check leaves the test, so FileName is
      // dereferenced below only when it has a value.
      QVERIFY2(Command.FileName.has_value() == (C.FileName != nullptr), Case);
      if (C.FileName != nullptr) QCOMPARE(QByteArray::fromStdString(*Command.FileName), QByteArray(C.FileName));
      QCOMPARE(QByteArray::fromStdString(Command.Error), QByteArray(C.Error));
      QVERIFY2(!Command.Deep, Case);
    }
    // --deep: every run of the window proves its entries.
    static const std::vector<const char*> kDeep[] = {{"--deep"}, {"--deep", "a.zip"}, {"a.zip", "--deep"}};
    for (const auto& Args : kDeep) {
      std::vector<const char*> Argv{"nrv"};
      Argv.insert(Argv.end(), Args.begin(), Args.end());
      const TCommandLine Command = ParseCommandLine(static_cast<int>(Argv.size()), Argv.data());
      QVERIFY(Command.Action == TCommandAction::caOpenWindow);
      QVERIFY(Command.Deep);
      // Two arguments mean that a.zip stands before or after --deep; --deep alone must leave the
      // name unset.
      QCOMPARE(Command.FileName.has_value(), Args.size() == 2);
    }
    const char* const AfterOptions[] = {"nrv", "--", "--deep"};
    const TCommandLine File = ParseCommandLine(3, AfterOptions);
    QVERIFY(!File.Deep);
    QCOMPARE(QByteArray::fromStdString(*File.FileName), QByteArray("--deep"));
  }

  // The program itself, where no display can be reached: a window would
  // end it at once (Qt aborts without its X server).
  void AnswersWithoutADisplay() {
    static const struct {
      QStringList Args;
      int ExitCode;
      QByteArray Out, Err;
    } kCases[] = {
        {{"--help"}, 0, SNrvUsage, ""},
        {{"--version"}, 0, "nrv 1.0.0.0\n", ""},
        {{"--bogus"}, 2, "", QByteArray("nrv: unknown option '--bogus'\n") + SUsageTail},
        {{"a.zip", "b.zip"}, 2, "", QByteArray("nrv: only one FILE can be opened\n") + SUsageTail},
    };
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Replaces an inherited choice such as offscreen, under which a window could open without a
    // display and the test would miss it.
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& C : kCases) {
      QProcess Program;
      Program.setProcessEnvironment(Environment);
      Program.start(QStringLiteral(NRV_PROGRAM), C.Args);
      // Also false when the program cannot be started, so a wrong path fails here and not as empty
      // output.
      QVERIFY(Program.waitForFinished(60000));
      const QString Case = C.Args.join(QLatin1Char(' '));
      QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
      // The arguments stand in front of both sides so that a failure names its case, as in
      // "--help2" against "--help0".
      QCOMPARE(Case + QString::number(Program.exitCode()), Case + QString::number(C.ExitCode));
      QCOMPARE(Program.readAllStandardOutput(), C.Out);
      QCOMPARE(Program.readAllStandardError(), C.Err);
    }
  }

  // "Open with Norvane": the desktop entry claims the types that this
  // system's MIME database gives a ZIP archive and a self-extracting
  // program, and hands the program the file.
  void DesktopEntryOpensArchives() {
    QFile Entry(QStringLiteral(NRV_DESKTOP_ENTRY));
    QVERIFY(Entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList Lines = QString::fromUtf8(Entry.readAll()).split(QLatin1Char('\n'));
    QVERIFY(Lines.contains(QStringLiteral("Exec=nrv %f")));
    // Its second action proves every entry.
    QVERIFY(Lines.contains(QStringLiteral("Actions=prove;")));
    // Keys belong to the group header above them, so the action's Name and Exec are searched from
    // its header on. An index of -1 would mean that the group is absent.
    const int Action = static_cast<int>(Lines.indexOf(QStringLiteral("[Desktop Action prove]")));
    QVERIFY(Action > 0);
    QVERIFY(Lines.mid(Action).contains(QStringLiteral("Name=Salvage and prove every entry")));
    QVERIFY(Lines.mid(Action).contains(QStringLiteral("Exec=nrv --deep %f")));
    QStringList Types;
    // "MimeType=" has 9 characters; the rest is a list parted by ";", whose closing ";" would
    // otherwise add an empty type.
    for (const QString& Line : Lines)
      if (Line.startsWith(QStringLiteral("MimeType="))) Types = Line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);

    const QByteArray Archive = StoredZip({{"a.txt", "hello"}});
    const std::string Zip = PathBytes(FDir.filePath(QStringLiteral("backup.zip")));
    const std::string Sfx = PathBytes(FDir.filePath(QStringLiteral("setup.exe")));
    WriteFileBytes(Zip, Archive.toStdString());
    // A program's header, the archive behind it.
    WriteFileBytes(Sfx, ("MZ" + QByteArray(510, '\0') + Archive).toStdString());
    const QMimeDatabase Database;
    for (const std::string& File : {Zip, Sfx}) {
      // The database judges by name and content together. The entry must hold the exact type name
      // it returns: a parent type or an alias would not match here.
      const QString Type = Database.mimeTypeForFile(QFile::decodeName(File.c_str())).name();
      QVERIFY2(Types.contains(Type), qPrintable(Type));
    }
  }

  // As if FILE had been picked in the open dialog, once the window is on
  // screen; the dialog then offers it, as after a pick.
  void OpenWhenShownRunsTheFix() {
    const std::string Input = PathBytes(FDir.path()) + "/caf\xE9 damaged.zip";
    QByteArray Archive = StoredZip({{"a.txt", "hello"}, {"b.txt", "world"}});
    Archive.truncate(Archive.indexOf("PK\x01\x02"));  // the central directory is lost
    WriteFileBytes(Input, Archive.toStdString());

    TForm1 Form;
    Form.OpenWhenShown(Input);
    QCOMPARE(Status(Form), QStringLiteral("Norvane Ready"));  // nothing before the window shows
    Form.show();
    QTRY_COMPARE(Status(Form), QStringLiteral("Process finished!"));

    const std::vector<std::string>& Log = Form.Form().mmo1().Lines();
    // With the two entries of this archive, the log and the view must both hold 19 + 2 = 21 lines;
    // a trailing newline in the view would count as one more.
    QCOMPARE(Log.size(), size_t{19 + 2});
    QCOMPARE(QByteArray::fromStdString(Log[2]), QByteArray::fromStdString("Corrupted file name: " + Input));
    QCOMPARE(Form.findChild<QPlainTextEdit*>(QStringLiteral("mmo1"))->toPlainText().split('\n').size(), 19 + 2);
    QVERIFY(FileExists(PathBytes(FDir.path()) + "/caf\xE9 damaged_NRV.zip"));
    QCOMPARE(QByteArray::fromStdString(Form.findChild<TFileDialog*>(QStringLiteral("dlgOpen1"))->FileName()),
             QByteArray::fromStdString(Input));
  }

  void OpenWhenShownShowsTheErrorBox() {
    const std::string Missing = PathBytes(FDir.path()) + "/missing\xE9.zip";
    TForm1 Form;
    Form.OpenWhenShown(Missing);
    QString Caption, Text;
    // Set before show(), so that the callback is ready when the box opens. It just collects the
    // texts: a failed check inside the lambda would leave the lambda and not the test.
    OnNextModal([&](QWidget* Modal) {
      if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
        Caption = Box->windowTitle();
        Text = Box->text();
      }
      Modal->close();
    });
    Form.show();
    // The callback fills Text, so a modal window that is no QMessageBox leaves it empty and ends
    // in a time-out here.
    QTRY_VERIFY(!Text.isEmpty());
    QCOMPARE(Caption, QStringLiteral("Fix corrupted Zip and SFX Zip files"));
    QCOMPARE(Text, QStringLiteral("Cannot open file \"") + DisplayText(Missing) +
                       QStringLiteral("\". No such file or directory."));
    // A failed open does not reach "Process finished!", and the window outlives the error box.
    QCOMPARE(Status(Form), QStringLiteral("Running..."));
    QVERIFY(Form.isVisible());
  }
};

// The caller must have made a QApplication, since the tests build widgets. Returns 0 when all
// tests pass.
int RunCommandLineTests(int argc, char** argv) {
  TCommandLineTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "CommandLineTest.moc"
