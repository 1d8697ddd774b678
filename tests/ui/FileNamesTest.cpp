// Names that are not UTF-8, on disk and inside archives: how the window shows
// them, and that Qt's own file dialogs reach them without losing a byte.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <sys/stat.h>

#include <filesystem>

#include "tests/ui/TestServices.h"
#include "ui/ByteNames.h"
#include "ui/QtDialogs.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

// Drives real QFileDialog windows and a whole TForm1 run over files whose names hold bytes, such
// as a lone 0xE9, that are not valid UTF-8. DisplayText turns such bytes into readable text and
// BytesOnDisk leads from the text back to the bytes; two tests check these alone, the others go
// through the dialogs. InNextFileDialog has to be called before a dialog opens, since Execute()
// and sbtbtn1Click() block until it closes. Inside it, the helpers find a row by its shown text
// and Pick acts on it.
QAbstractItemView* ShownView(QFileDialog* Dialog) {
  if (Dialog->viewMode() == QFileDialog::Detail) return Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  return Dialog->findChild<QListView*>(QStringLiteral("listView"));
}

// The names the dialog's view lists in its folder, in order.
QStringList ShownNames(QFileDialog* Dialog) {
  QAbstractItemView* View = ShownView(Dialog);
  QStringList Names;
  for (int Row = 0; Row < View->model()->rowCount(View->rootIndex()); ++Row)
    Names << View->model()->index(Row, 0, View->rootIndex()).data().toString();
  return Names;
}

// Compares the shown text, so a lone 0xE9 has to be asked for as Θ. An invalid index means not
// listed, which is also the answer while the folder is still loading.
QModelIndex RowNamed(QFileDialog* Dialog, const QString& Name) {
  QAbstractItemView* View = ShownView(Dialog);
  for (int Row = 0; Row < View->model()->rowCount(View->rootIndex()); ++Row) {
    const QModelIndex Index = View->model()->index(Row, 0, View->rootIndex());
    if (Index.data().toString() == Name) return Index;
  }
  return {};
}

QAbstractButton* AcceptButton(QFileDialog* Dialog) {
  const auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
  for (QAbstractButton* Button : Buttons->buttons())
    if (Buttons->buttonRole(Button) == QDialogButtonBox::AcceptRole) return Button;
  return nullptr;
}

enum class TPick { pkClickAndAccept, pkDoubleClick, pkEnter, pkTyped };

// Picks Name in the dialog's folder the way the user would.
void Pick(QFileDialog* Dialog, const QString& Name, TPick How) {
  QAbstractItemView* View = ShownView(Dialog);
  const QModelIndex Row = RowNamed(Dialog, Name);
  const QPoint Centre = View->visualRect(Row).center();
  switch (How) {
    case TPick::pkClickAndAccept:
      QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, Centre);
      // One click must put the readable name in the edit field. If not, the check leaves Pick
      // without accepting, and InNextFileDialog closes the dialog.
      QCOMPARE(Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), Name);
      AcceptButton(Dialog)->click();
      break;
    case TPick::pkDoubleClick:
      QTest::mouseDClick(View->viewport(), Qt::LeftButton, {}, Centre);
      break;
    case TPick::pkEnter:
      View->setFocus();
      // Return acts on the current row of the focused view, so both are set before the key is
      // sent.
      View->setCurrentIndex(Row);
      QTest::keyClick(View, Qt::Key_Return);
      break;
    case TPick::pkTyped:
      // Goes past the view: the dialog has just the text "cafΘ.zip" from which to find the bytes
      // caf\xE9.zip.
      Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Name);
      AcceptButton(Dialog)->click();
      break;
  }
}

// Runs Steps in the next file dialog that opens, then closes it if Steps
// left it open (a failed check must not leave the test waiting).
void InNextFileDialog(std::function<void(QFileDialog*)> Steps) {
  // Steps is copied into the callback because this function returns before the dialog opens. The
  // lambdas passed in hold references to locals, so the dialog has to run while those are still in
  // scope.
  OnNextModal([Steps](QWidget* Modal) {
    auto* Dialog = qobject_cast<QFileDialog*>(Modal);
    if (Dialog != nullptr) Steps(Dialog);
    if (Modal->isVisible()) Modal->close();
  });
}

QString Status(const TForm1& Form) { return Form.findChild<QStatusBar*>(QStringLiteral("stsbr1"))->currentMessage(); }

}  // namespace

class TFileNamesTest : public QObject {
  Q_OBJECT

 private:
  // Each test that writes files takes a subfolder of its own, map, pick or run, so that no listing
  // shows another test's files.
  QTemporaryDir FDir;
  std::string Folder() const { return PathBytes(FDir.path()); }

 private slots:
  // QTemporaryDir goes through Qt, which cannot see the names made here.
  void cleanupTestCase() { std::filesystem::remove_all(Folder()); }

  // Each part between two "/" as a ZIP name without the UTF-8 flag reads.
  void DisplayTextReadsNamesAsZipDoes() {
    // A part that is valid UTF-8 is read as such, any other as code page 437, where 0xE9 is Θ and
    // 0x82 is é. The choice is made per part: in the last case jos\xC3\xA9 stays "josé", while
    // caf\xE9.zip in the same path becomes "cafΘ.zip".
    static const struct {
      const char* Bytes;
      const char16_t* Shown;
    } kCases[] = {
        {"caf\xE9.txt", u"caf\u0398.txt"},
        {"caf\xC3\xA9.txt", u"caf\u00E9.txt"},  // valid UTF-8 stays UTF-8
        {"\x8E\x99.TXT", u"\u00C4\u00D6.TXT"},
        {"\x82t\xE9", u"\u00E9t\u0398"},
        {"caf\xC3", u"caf\u251C"},           // a cut sequence is not UTF-8
        {"\xC0\xAF.txt", u"\u2514\u00BB.txt"},  // nor an overlong one
        {"\xFF\xA0", u"\u00A0\u00E1"},
        {"", u""},
        {"docs/caf\xE9.txt\t File is OK", u"docs/caf\u0398.txt\t File is OK"},
        {"/home/jos\xC3\xA9/caf\xE9.zip", u"/home/jos\u00E9/caf\u0398.zip"},
    };
    for (const auto& C : kCases) QCOMPARE(DisplayText(C.Bytes), QString::fromUtf16(C.Shown));
  }

  void BytesOnDiskFindsTheNameBehindTheText() {
    const std::string Base = Folder() + "/map";
    QVERIFY(mkdir(Base.c_str(), 0700) == 0);
    // mkdir takes the bytes as they are; a name passed through QDir would be encoded as UTF-8 and
    // make a different folder.
    QVERIFY(mkdir((Base + "/D\xE9p").c_str(), 0700) == 0);
    WriteFileBytes(Base + "/D\xE9p/caf\xE9.zip", "x");
    WriteFileBytes(Base + "/plain.zip", "x");
    WriteFileBytes(Base + "/both\xE9.zip", "x");      // shows as bothΘ.zip ...
    WriteFileBytes(Base + "/both\xCE\x98.zip", "x");  // ... as does this UTF-8 name
    const QString Shown = QString::fromUtf8(Base);
    static const struct {
      const char16_t* Path;
      const char* OnDisk;
    } kCases[] = {
        {u"/D\u0398p/caf\u0398.zip", "/D\xE9p/caf\xE9.zip"},
        {u"/plain.zip", "/plain.zip"},
        {u"/new name.zip", "/new name.zip"},                          // not there yet: a new file
        {u"/D\u0398p/new\u0398.zip", "/D\xE9p/new\xCE\x98.zip"},     // a new file in such a folder
        {u"/both\u0398.zip", "/both\xCE\x98.zip"},                   // the UTF-8 name comes first
    };
    // Each part is matched by itself. In "/DΘp/newΘ.zip" the folder is found as D\xE9p, but
    // nothing there shows as newΘ.zip, so the Θ of the new file is written as UTF-8, CE 98.
    for (const auto& C : kCases)
      QCOMPARE(BytesOnDisk(Shown + QString::fromUtf16(C.Path)), Base + C.OnDisk);
  }

  void DialogsListAndPickSuchFiles_data() {
    QTest::addColumn<bool>("Save");
    QTest::addColumn<int>("View");
    QTest::addColumn<int>("How");
    QTest::addColumn<QByteArray>("Name");
    QTest::addColumn<QStringList>("Listed");
    const QStringList Archives{QStringLiteral("plain.zip"), QString::fromUtf16(u"caf\u0398.zip"),
                               QString::fromUtf16(u"\u00C4\u00D6.EXE")};
    const QStringList Logs{QStringLiteral("plain.txt"), QString::fromUtf16(u"log\u0398.txt")};
    // A table cell must have exactly its column's type, so the enum values are held as int.
    const int List = QFileDialog::List, Detail = QFileDialog::Detail;
    QTest::newRow("open, list, click and Open") << false << List << int(TPick::pkClickAndAccept)
                                                << QByteArray("caf\xE9.zip") << Archives;
    QTest::newRow("open, details, double click") << false << Detail << int(TPick::pkDoubleClick)
                                                 << QByteArray("\x8E\x99.EXE") << Archives;
    QTest::newRow("open, list, Enter") << false << List << int(TPick::pkEnter) << QByteArray("caf\xE9.zip") << Archives;
    QTest::newRow("open, typed") << false << List << int(TPick::pkTyped) << QByteArray("caf\xE9.zip") << Archives;
    QTest::newRow("save, details, click and Save") << true << Detail << int(TPick::pkClickAndAccept)
                                                   << QByteArray("log\xE9.txt") << Logs;
    QTest::newRow("save, list, double click") << true << List << int(TPick::pkDoubleClick)
                                              << QByteArray("log\xE9.txt") << Logs;
  }

  void DialogsListAndPickSuchFiles() {
    QFETCH(bool, Save);
    QFETCH(int, View);
    QFETCH(int, How);
    QFETCH(QByteArray, Name);
    QFETCH(QStringList, Listed);
    const std::string Base = Folder() + "/pick";
    // The result is not checked: from the second data row on, the folder is there already and its
    // files are written again.
    mkdir(Base.c_str(), 0700);
    // Of these six files an archive dialog must list three and a log dialog two; the hidden one
    // must appear in neither.
    for (const char* File : {"plain.zip", "caf\xE9.zip", "\x8E\x99.EXE", "plain.txt", "log\xE9.txt", ".hidden\xE9.zip"})
      WriteFileBytes(Base + '/' + File, "x");
    mkdir((Base + "/D\xE9p.zip").c_str(), 0700);  // a folder Qt cannot open stays out

    QWidget Parent;
    TFileDialog Dialog(&Parent, "dialog", Save ? SaveLogSettings() : OpenArchiveSettings());
    QStringList Shown;
    InNextFileDialog([&](QFileDialog* FileDialog) {
      FileDialog->setViewMode(static_cast<QFileDialog::ViewMode>(View));
      FileDialog->setDirectory(QString::fromUtf8(Base));
      // The dialog reads the folder in the background, so the rows arrive after a while. Just
      // their count is awaited here; the names are compared once the dialog has closed, where a
      // failed check ends the test itself.
      QTRY_COMPARE(ShownNames(FileDialog).size(), Listed.size());
      Shown = ShownNames(FileDialog);
      Pick(FileDialog, DisplayText(Name.toStdString()), static_cast<TPick>(How));
    });
    std::string Chosen;
    const bool Picked = Dialog.Execute(Chosen);
    Shown.sort();
    Listed.sort();
    QCOMPARE(Shown, Listed);
    QVERIFY(Picked);
    QCOMPARE(QByteArray::fromStdString(Chosen), QByteArray::fromStdString(Base + '/' + Name.toStdString()));
    QCOMPARE(QByteArray::fromStdString(Dialog.FileName()), QByteArray::fromStdString(Chosen));
  }

  // A whole run through the real open dialog: the report keeps the bytes,
  // the view shows them readably, the archive lands beside the input.
  void WindowSalvagesSuchAFile() {
    const std::string Base = Folder() + "/run";
    mkdir(Base.c_str(), 0700);
    const std::string Input = Base + "/caf\xE9.zip";
    WriteFileBytes(Input, WholeZip({{"caf\xE9.txt", "hello"}, {"b.txt", "world"}}));

    TScriptedDialog SaveDialog;
    TRecordingMessageBox MessageBox;
    // The save dialog and the message box are replaced by test doubles. The open dialog stays the
    // real one, driven by the steps given to InNextFileDialog.
    TForm1Services Services;
    Services.SaveDialog = &SaveDialog;
    Services.MessageBox = &MessageBox;
    TForm1 Form(Services);
    Form.show();
    InNextFileDialog([&](QFileDialog* FileDialog) {
      FileDialog->setDirectory(QString::fromUtf8(Base));
      QTRY_VERIFY(RowNamed(FileDialog, QString::fromUtf16(u"caf\u0398.zip")).isValid());
      Pick(FileDialog, QString::fromUtf16(u"caf\u0398.zip"), TPick::pkClickAndAccept);
    });
    // Returns once the dialog has closed and the run is over, so the results below are read
    // without waiting.
    Form.sbtbtn1Click();

    QVERIFY(MessageBox.Shown.empty());
    QCOMPARE(Status(Form), QStringLiteral("Process finished!"));
    const std::vector<std::string>& Log = Form.Form().mmo1().Lines();
    QCOMPARE(QByteArray::fromStdString(Log[2]), QByteArray::fromStdString("Corrupted file name: " + Input));
    // Checked twice: here as the bytes of the report, and in Lines[9] as the view's text, where
    // 0xE9 has become Θ.
    QCOMPARE(QByteArray::fromStdString(Log[9]), QByteArray("caf\xE9.txt\t File is OK"));
    const QStringList Lines = Form.findChild<QPlainTextEdit*>(QStringLiteral("mmo1"))->toPlainText().split('\n');
    QCOMPARE(Lines[2], QStringLiteral("Corrupted file name: ") + FDir.path() + QString::fromUtf16(u"/run/caf\u0398.zip"));
    QCOMPARE(Lines[9], QString::fromUtf16(u"caf\u0398.txt\t File is OK"));
    QVERIFY(FileExists(Base + "/caf\xE9_NRV.zip"));
    QVERIFY(ReadFileBytes(Base + "/caf\xE9_NRV.zip").find("caf\xE9.txt") != std::string::npos);

    // Save Log keeps the bytes too.
    SaveDialog.Answer(Base + "/log.txt");
    Form.sbtbtn2Click();
    QVERIFY(ReadFileBytes(Base + "/log.txt").find("caf\xE9.txt\t File is OK\r\n") != std::string::npos);

    // The open dialog offers the pick the next time.
    auto* Open = Form.findChild<TFileDialog*>(QStringLiteral("dlgOpen1"));
    QCOMPARE(QByteArray::fromStdString(Open->FileName()), QByteArray::fromStdString(Input));
    // The test owns this dialog and inspects it without showing it. The remembered path, ending in
    // /run/caf\xE9.zip, must come back as the folder run and the text "cafΘ.zip" in the edit
    // field.
    std::unique_ptr<QFileDialog> Again(Open->CreateDialog());
    QCOMPARE(Again->directory().absolutePath(), FDir.path() + QStringLiteral("/run"));
    QCOMPARE(Again->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString::fromUtf16(u"caf\u0398.zip"));
  }
};

// Needs a QApplication made by the caller, for the dialogs and the window. Returns 0 when all
// tests pass.
int RunFileNamesTests(int argc, char** argv) {
  TFileNamesTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "FileNamesTest.moc"
