// The main window: its state after start-up, the fix run from a click, the
// default error box, and the four log commands.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimeLine>
#include <QToolTip>
#include <QTimer>
#include <functional>

#include "app/Application.h"
#include "base/Exceptions.h"
#include "tests/ui/TestServices.h"
#include "ui/About.h"
#include "ui/QtDialogs.h"
#include "ui/SkinnedButton.h"
#include "ui/StatusBar.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

// The view's text as the user sees it, one string per line. An empty view still gives one empty
// string, because split() on an empty text returns a single element, so a size of 1 can mean no
// log at all.
QStringList WidgetLines(const TForm1& Form) {
  return Form.findChild<QPlainTextEdit*>(QStringLiteral("mmo1"))->toPlainText().split(QLatin1Char('\n'));
}

// The lines as the form's own log object holds them. The tests compare this list with WidgetLines
// to show that the view has neither fallen behind nor gained lines. The log holds bytes in the
// local encoding, hence fromLocal8Bit.
QStringList LogLines(TForm1& Form) {
  QStringList Lines;
  for (const std::string& Line : Form.Form().mmo1().Lines()) Lines << QString::fromLocal8Bit(Line);
  return Lines;
}

// The whole message that was set, even when the bar draws it shortened; LongStatusTextIsElided
// relies on that difference.
QString Status(const TForm1& Form) { return Form.findChild<QStatusBar*>(QStringLiteral("stsbr1"))->currentMessage(); }

// Null when the form has no push button of that name.
QPushButton* Button(const TForm1& Form, const char* Name) {
  return Form.findChild<QPushButton*>(QString::fromLatin1(Name));
}

// Counts the events of one type that reach a widget, and calls OnEvent at each.
class TEventWatch : public QObject {
 public:
  TEventWatch(QObject* Watched, QEvent::Type Type, std::function<void()> OnEvent = nullptr)
      : FType(Type), FOnEvent(std::move(OnEvent)) {
    // A filter sees an event before the widget does, so OnEvent runs ahead of the widget's own
    // handling. Qt drops the filter when the watch is destroyed, so a watch may be a local that
    // goes before the form.
    Watched->installEventFilter(this);
  }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == FType) {
      ++Count;
      if (FOnEvent) FOnEvent();
    }
    // Passes the event on. Returning true would swallow it: the watched widget would neither paint
    // nor take clicks.
    return false;
  }

 private:
  QEvent::Type FType;
  std::function<void()> FOnEvent;
};

// A click as the window system delivers it: queued, taken by the event loop.
void QueueClick(QWidget* Control) {
  const QPointF Centre = QRectF(Control->rect()).center();
  const QPointF Global = Control->mapToGlobal(Centre);
  // postEvent takes ownership of the event, so it has to come from new and must not be deleted
  // here. The last button argument is the state after the event: the left button is held after the
  // press, and none is after the release.
  QCoreApplication::postEvent(Control, new QMouseEvent(QEvent::MouseButtonPress, Centre, Global, Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(Control, new QMouseEvent(QEvent::MouseButtonRelease, Centre, Global, Qt::LeftButton,
                                                       Qt::NoButton, Qt::NoModifier));
}

// The filter entries as the dialog's list shows them.
QStringList FilterTexts(const QFileDialog& Dialog) {
  QStringList Texts;
  const auto* List = Dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  // A dialog without the combo box gives an empty list, so the caller's comparison fails instead
  // of the program crashing on a null pointer.
  for (int I = 0; List != nullptr && I < List->count(); ++I) Texts << List->itemText(I);
  return Texts;
}

}  // namespace

// Qt Test calls each private slot as a test of its own, in the order they are declared. The
// doubles are shared by the tests and reset by NewForm, while the folder keeps its files from one
// test to the next, so tests that write files use different names in it.
class TForm1Test : public QObject {
  Q_OBJECT

 private:
  // The form is given the addresses of these doubles, so they have to outlive it. They do, as
  // members, because each test holds its form in a local variable.
  TScriptedDialog FOpen;
  TScriptedDialog FSave;
  TRecordingMessageBox FBox;
  QTemporaryDir FDir;

  // Resets the doubles first, so that counts such as FOpen.Shown start afresh and no unused answer
  // is left over from an earlier test. Answers therefore have to be queued after this call. With
  // OwnMessageBox the recording box is not handed over and the form falls back on its default one.
  std::unique_ptr<TForm1> NewForm(bool OwnMessageBox = false) {
    FOpen = {};
    FSave = {};
    FBox = {};
    TForm1::TServices Services;
    Services.OpenDialog = &FOpen;
    Services.SaveDialog = &FSave;
    if (!OwnMessageBox) Services.MessageBox = &FBox;
    auto Form = std::make_unique<TForm1>(Services);
    Form->show();
    return Form;
  }

 private slots:
  // Checks what InitialiseApplication set in main before any test ran; no window is needed.
  void ApplicationSettings() {
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Norvane"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    QCOMPARE(QGuiApplication::windowIcon().availableSizes(), QList<QSize>{QSize(48, 48)});
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("rgb(196, 181, 80)")));  // the hot button text
  }

  void StartUpState() {
    auto Form = NewForm();
    // focusWidget() below is null until one of the program's windows is active, so the focus check
    // depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));

    QCOMPARE(Form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form->windowTitle(), QStringLiteral("Norvane 1.0"));
    QCOMPARE(Form->size(), QSize(409, 343));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(Form->minimumSize(), Form->maximumSize());
    QVERIFY(Form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(Form->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(Form->windowFlags() & Qt::WindowMaximizeButtonHint));

    const QStringList Lines = WidgetLines(*Form);
    // Nine is the length of the header. Later tests use the same number to tell that the log is
    // back in its start-up state.
    QCOMPARE(Lines.size(), 9);
    QVERIFY(Lines[0].startsWith(QStringLiteral("Norvane 1.0 ")));
    QCOMPARE(Lines[1], QString(50, QLatin1Char('-')));
    QCOMPARE(Lines[2], QString());
    QCOMPARE(Lines[8], QStringLiteral("Check the log window after the fix for more details."));
    QCOMPARE(Lines, LogLines(*Form));
    QCOMPARE(Status(*Form), QStringLiteral("Norvane Ready"));
    QCOMPARE(QApplication::focusWidget(), Button(*Form, "sbtbtn1"));

    // A null Caption means that the control is not a push button and its text is not checked; an
    // empty Hint demands that the control has no tooltip.
    static const struct {
      const char* Name;
      const char* Parent;
      const char* Caption;
      const char* Hint;
    } kControls[] = {
        {"spnl1", "Form1", nullptr, ""},
        {"sbtbtn1", "spnl1", "Open...", "Select archive file to fix"},
        {"sbtbtn2", "spnl1", "Save Log...", "Save Norvane log as text"},
        {"sbtbtn3", "spnl1", "Clear", "Clear log window"},
        {"sbtbtn4", "spnl1", "About...", "About Norvane"},
        {"sbtbtn5", "spnl1", "Exit", "Exit Norvane"},
        {"spnl2", "Form1", nullptr, ""},
        {"stsbr1", "spnl2", nullptr, ""},
        {"mmo1", "spnl2", nullptr, ""},
    };
    for (const auto& C : kControls) {
      const QString Where = QString::fromLatin1(C.Name);
      auto* Control = Form->findChild<QWidget*>(Where);
      QVERIFY2(Control != nullptr, C.Name);
      QCOMPARE(Control->parentWidget()->objectName(), QString::fromLatin1(C.Parent));
      QVERIFY2(Control->isVisible(), C.Name);
      QVERIFY2(QRect(QPoint(), Control->parentWidget()->size()).contains(Control->geometry()), C.Name);  // not cut off
      QCOMPARE(Control->toolTip(), QString::fromLatin1(C.Hint));
      if (C.Caption != nullptr) QCOMPARE(qobject_cast<QPushButton*>(Control)->text(), QString::fromLatin1(C.Caption));
    }
    // The button bar on top and the log panel below it fill the window; the
    // five buttons stand in one row, of one size, evenly spaced; the log
    // fills its panel's width above the status line.
    const auto Place = [&](const char* Name) {
      // geometry() is relative to the parent, so these places may be compared between siblings
      // only: the two panels, the five buttons, or the log and its status bar.
      return Form->findChild<QWidget*>(QString::fromLatin1(Name))->geometry();
    };
    QCOMPARE(Place("spnl1").united(Place("spnl2")), Form->rect());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A bar 57 rows high
    // starting at 0 has its bottom at 56, and the panel below it starts at 57.
    QCOMPARE(Place("spnl2").top(), Place("spnl1").bottom() + 1);
    const char* const kButtons[] = {"sbtbtn1", "sbtbtn2", "sbtbtn3", "sbtbtn4", "sbtbtn5"};
    // right() is the last column inside a button, so this is one more than the number of blank
    // columns. Buttons that touch would give 1, which is why the gap has to exceed 1.
    const int Gap = Place("sbtbtn2").left() - Place("sbtbtn1").right();
    QVERIFY(Gap > 1);
    for (int I = 1; I < 5; ++I) {
      QCOMPARE(Place(kButtons[I]).size(), Place("sbtbtn1").size());
      QCOMPARE(Place(kButtons[I]).top(), Place("sbtbtn1").top());
      QCOMPARE(Place(kButtons[I]).left() - Place(kButtons[I - 1]).right(), Gap);
    }
    QCOMPARE(Place("stsbr1").top(), Place("mmo1").bottom() + 1);
    QCOMPARE(Place("stsbr1").left(), Place("mmo1").left());
    QCOMPARE(Place("stsbr1").width(), Place("mmo1").width());
    QVERIFY(Place("mmo1").width() >= Place("spnl2").width() - 2);  // inside the panel's border at most
    QVERIFY(Form->findChild<QObject*>(QStringLiteral("dlgOpen1")) != nullptr);
    QVERIFY(Form->findChild<QObject*>(QStringLiteral("dlgSave1")) != nullptr);

    // Tab order: the five buttons left to right, then the log view.
    QWidget* Next = Button(*Form, "sbtbtn1");
    for (const char* Name : {"sbtbtn2", "sbtbtn3", "sbtbtn4", "sbtbtn5", "mmo1"}) {
      // The focus chain also holds widgets that take no focus, such as containers, so those are
      // stepped over until one that the Tab key could reach.
      Next = Next->nextInFocusChain();
      while (Next->focusPolicy() == Qt::NoFocus) Next = Next->nextInFocusChain();
      QCOMPARE(Next->objectName(), QString::fromLatin1(Name));
    }

    auto* Log = Form->findChild<QPlainTextEdit*>(QStringLiteral("mmo1"));
    QVERIFY(Log->isReadOnly());
    QVERIFY(Log->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(Log->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(Log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Log->palette().color(QPalette::Base), QColor(73, 78, 73));
    QCOMPARE(Log->palette().color(QPalette::Text), QColor(210, 210, 210));

    // Drawn in the skin: the panels' gradient, the log's fill, the buttons.
    const QImage Shot = Form->grab().toImage();
    static const struct {
      const char* What;
      QPoint Where;
      QColor Colour;
    } kColours[] = {
        {"top of the button bar (PANEL)", {2, 1}, QColor(104, 106, 101)},
        {"empty log area (EDIT)", {200, 57 + 200}, QColor(73, 78, 73)},
        {"inside a button (BUTTON)", {8, 10}, QColor(85, 88, 82)},
        {"bottom of the status bar (STATUSBAR)", {200, 57 + 266 + 17}, QColor(70, 70, 70)},
    };
    // The points are in logical pixels but pixel() counts the image's own, so they are scaled: at
    // a ratio of 2, the point (8, 10) is read at (16, 20). Adding the description to both sides
    // makes a failure name the spot.
    for (const auto& C : kColours) QCOMPARE(QColor(Shot.pixel(C.Where * Shot.devicePixelRatio())).name() + C.What,
                                            C.Colour.name() + C.What);

    // Typing into the log changes nothing; selecting and copying works.
    Log->setFocus();
    QTest::keyClicks(Log, QStringLiteral("xyz"));
    QTest::keyClick(Log, Qt::Key_Delete);
    QCOMPARE(WidgetLines(*Form), Lines);
    Log->selectAll();
    Log->copy();
    QCOMPARE(QApplication::clipboard()->text().split(QLatin1Char('\n')).first(), Lines.first());
  }

  // The hot text colour fades in while the pointer is over a button, and out.
  void ButtonHotText() {
    auto Form = NewForm();
    auto* Open = Form->findChild<TSkinnedButton*>(QStringLiteral("sbtbtn1"));
    QVERIFY(Open != nullptr);
    // Polishes the button before reading, so that the palette is the one the style has settled on
    // and not one from before a pending change.
    auto Drawn = [Open] {
      Open->ensurePolished();
      return Open->palette().color(QPalette::ButtonText);
    };
    QCOMPARE(Drawn(), QColor(186, 186, 186));
    QList<QColor> Steps;
    connect(Open->findChild<QTimeLine*>(), &QTimeLine::frameChanged, this, [&] { Steps << Open->TextColour(); });

    // The events are sent straight to the button, so the test does not depend on where the real
    // pointer is. The fade runs on a timer, and QTRY_COMPARE keeps the event loop going until the
    // end colour is reached or its time is up.
    QEnterEvent Enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(Open, &Enter);
    QTRY_COMPARE(Drawn(), QColor(196, 181, 80));
    QVERIFY(Steps.size() >= 1 && Steps.size() <= TSkinnedButton::kFadeSteps);
    QEvent Leave(QEvent::Leave);
    QCoreApplication::sendEvent(Open, &Leave);
    QTRY_COMPARE(Drawn(), QColor(186, 186, 186));
  }

  // The dialog's answer is queued before the click. mouseClick returns after the whole run has
  // finished, so the results can be checked at once. The archive is intact despite its name, and
  // both entries are reported as OK.
  void FixRunFromClick() {
    const QString Input = FDir.filePath(QStringLiteral("damaged.zip"));
    QFile File(Input);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(StoredZip({{"a.txt", "hello"}, {"b.txt", "world"}}));
    File.close();

    auto Form = NewForm();
    FOpen.Answer(PathBytes(Input));
    QTest::mouseClick(Button(*Form, "sbtbtn1"), Qt::LeftButton);

    QCOMPARE(FOpen.Shown, 1);
    QVERIFY(FBox.Shown.empty());
    QCOMPARE(Status(*Form), QStringLiteral("Process finished!"));
    const QStringList Lines = WidgetLines(*Form);
    QCOMPARE(Lines, LogLines(*Form));
    // Nineteen lines do not depend on the number of entries: nine before the entry lines, which is
    // why the entries are at 9 and 10, and ten after them. CrowdedRunFillsTheViewInBatches counts
    // on the same 19.
    QCOMPARE(Lines.size(), 19 + 2);  // header, one line per entry, closing lines
    QCOMPARE(Lines[2], QStringLiteral("Corrupted file name: ") + Input);
    QCOMPARE(Lines[9], QStringLiteral("a.txt\t File is OK"));
    QCOMPARE(Lines[10], QStringLiteral("b.txt\t File is OK"));
    QVERIFY(Lines.contains(QStringLiteral("2 of 2 files were found OK")));
    // The result lies beside the input, with "_NRV" put before the extension.
    QVERIFY(QFile::exists(FDir.filePath(QStringLiteral("damaged_NRV.zip"))));
  }

  // A run holds the event loop to its end but paints the window as it goes:
  // the log and "Running..." are drawn during a run over a large input, and
  // the view keeps up with the log. A click that comes meanwhile waits for
  // the run's end.
  void RepaintsDuringARun() {
    const QString Input = FDir.filePath(QStringLiteral("large.zip"));
    {
      // The inner block closes the file before the run opens it.
      QFile File(Input);
      QVERIFY(File.open(QIODevice::WriteOnly));
      File.write(StoredZip({{"a.txt", "hello"}}));
      QVERIFY(File.resize(qint64{48} << 20));  // then zeros, with no disk space taken
    }
    auto Form = NewForm();
    // A window that is not yet exposed gets no paint events, and the counts below would stay at
    // zero.
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    auto* Bar = Form->findChild<QStatusBar*>(QStringLiteral("stsbr1"));
    QWidget* Clear = Button(*Form, "sbtbtn3");
    QStringList StatusesPainted;
    // A text edit draws its text in its viewport, so a watch on the edit itself would miss those
    // paints.
    TEventWatch LogPaints(Form->findChild<QPlainTextEdit*>(QStringLiteral("mmo1"))->viewport(), QEvent::Paint);
    TEventWatch StatusPaints(Bar, QEvent::Paint, [&] { StatusesPainted << Bar->currentMessage(); });
    TEventWatch ClearPresses(Clear, QEvent::MouseButtonPress);

    int Calls = 0, LogPaintsBefore = 0, LogPaintsDuring = 0, PressesDuring = 0;
    QStringList ShownAtFirst, LoggedAtFirst;
    // The form's own handler is kept and called from the replacement, so the run still does what
    // it does in the program while the test measures around it.
    const TOnRunProgressEvent WindowsOwn = Form->Form().OnProgress;
    Form->Form().OnProgress = [&](TObject* Sender, TRunPhase Phase, int64_t Done, int64_t Total) {
      // The first report sets the starting point: earlier paints are discounted, earlier status
      // texts are forgotten, and the click is queued while the run is certainly under way.
      if (Calls++ == 0) {
        LogPaintsBefore = LogPaints.Count;
        StatusesPainted.clear();
        QueueClick(Clear);
      }
      if (WindowsOwn) WindowsOwn(Sender, Phase, Done, Total);
      // Calls was already raised above, so 1 still means the first report. The view is read after
      // the form's own handler has run, when it should have caught up with the log.
      if (Calls == 1) {
        ShownAtFirst = WidgetLines(*Form);
        LoggedAtFirst = LogLines(*Form);
      }
      // Overwritten at each report, so the final values cover the time up to the last one and
      // leave out anything painted or clicked after the run.
      LogPaintsDuring = LogPaints.Count - LogPaintsBefore;
      PressesDuring = ClearPresses.Count;
    };
    FOpen.Answer(PathBytes(Input));
    // Does not return until the run is over, so the checks below see its final state.
    Form->sbtbtn1Click();

    QVERIFY2(Calls >= 2, qPrintable(QString::number(Calls)));
    QVERIFY2(LogPaintsDuring > 0, "the log was not painted during the run");
    QVERIFY2(StatusesPainted.contains(QStringLiteral("Running...")), qPrintable(StatusesPainted.join(QLatin1Char('|'))));
    QVERIFY(ShownAtFirst.size() >= 3);
    QCOMPARE(ShownAtFirst, LoggedAtFirst);
    QCOMPARE(PressesDuring, 0);

    // The run's report stands; only then is the click taken.
    QCOMPARE(ClearPresses.Count, 0);
    QCOMPARE(Status(*Form), QStringLiteral("Process finished!"));
    QCOMPARE(WidgetLines(*Form), LogLines(*Form));
    QVERIFY(WidgetLines(*Form).contains(QStringLiteral("1 of 1 files were found OK")));
    // QTRY_COMPARE runs the event loop, which now delivers the queued press and release, and Clear
    // wipes the report. Whatever needs the report has to be checked above this line.
    QTRY_COMPARE(Status(*Form), QStringLiteral("Norvane Ready"));
    QCOMPARE(ClearPresses.Count, 1);
    QCOMPARE(WidgetLines(*Form).size(), 9);
  }

  // An input crowded with entries has the run write its entry lines in one
  // go; the view takes them in batches of a few thousand, so that each one
  // keeps it busy for a moment only, and repaints can come between them.
  void CrowdedRunFillsTheViewInBatches() {
    std::vector<TZipMember> Entries;
    for (int Entry = 0; Entry < 20000; ++Entry) Entries.push_back({std::to_string(Entry) + ".txt", "x"});
    const QString Input = FDir.filePath(QStringLiteral("crowded.zip"));
    WriteFileBytes(PathBytes(Input), WholeZip(Entries));
    auto Form = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    QTextDocument* Shown = Form->findChild<QPlainTextEdit*>(QStringLiteral("mmo1"))->document();
    int Blocks = Shown->blockCount(), LargestBatch = 0;
    // The signal carries the new total, so the growth since the last one is the size of a batch.
    // Going from 9 to 4105 blocks is a batch of 4096, the largest allowed; 20000 lines added at
    // once would fail. When the document shrinks the difference is negative and max() ignores it.
    connect(Shown, &QTextDocument::blockCountChanged, this, [&](int Now) {
      LargestBatch = std::max(LargestBatch, Now - Blocks);
      Blocks = Now;
    });
    FOpen.Answer(PathBytes(Input));
    Form->sbtbtn1Click();
    QCOMPARE(WidgetLines(*Form).size(), 19 + 20000);
    QVERIFY2(LargestBatch > 0 && LargestBatch <= 4096, qPrintable(QString::number(LargestBatch)));
  }

  // A failure ends the command in the default error box; the window goes on.
  void FailingRunShowsErrorBox() {
    auto Form = NewForm(/*OwnMessageBox=*/true);
    const QString Missing = FDir.filePath(QStringLiteral("missing.zip"));
    FOpen.Answer(PathBytes(Missing));
    QString Caption, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // Has to be set up before the click, which does not return while the box is open. The values
    // are copied out here and compared afterwards, when the box has been closed.
    OnNextModal([&](QWidget* Modal) {
      auto* Box = qobject_cast<QMessageBox*>(Modal);
      QVERIFY(Box != nullptr);
      Caption = Box->windowTitle();
      Text = Box->text();
      Icon = Box->icon();
      Box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(Button(*Form, "sbtbtn1"), Qt::LeftButton);

    QCOMPARE(Caption, QStringLiteral("Fix corrupted Zip and SFX Zip files"));
    QCOMPARE(Icon, QMessageBox::Critical);
    // The reason for the failure follows the file name and varies with the system, so only the
    // start of the text and its single closing full stop are checked.
    QVERIFY2(Text.startsWith(QStringLiteral("Cannot open file \"") + Missing + QStringLiteral("\". ")), qPrintable(Text));
    QVERIFY2(Text.endsWith(QLatin1Char('.')) && !Text.endsWith(QStringLiteral("..")), qPrintable(Text));
    // The view shows the lines written before the failure; the status stays.
    QCOMPARE(WidgetLines(*Form), LogLines(*Form));
    QVERIFY(WidgetLines(*Form).size() > 1);
    QCOMPARE(Status(*Form), QStringLiteral("Running..."));

    QTest::mouseClick(Button(*Form, "sbtbtn3"), Qt::LeftButton);
    QCOMPARE(WidgetLines(*Form).size(), 9);
    QCOMPARE(Status(*Form), QStringLiteral("Norvane Ready"));
  }

  // RunCommand catches what a command throws and shows it in the message box. A full stop is added
  // to a message that ends in a letter or digit, but not after "." or "!", and an empty message
  // stays empty.
  void ErrorBoxTextAndCaption() {
    auto Form = NewForm();
    static const struct {
      const char* Message;
      const char* Shown;
    } kCases[] = {
        {"Stream write error", "Stream write error."},
        {"Ends in a digit 7", "Ends in a digit 7."},
        {"Already closed.", "Already closed."},
        {"Shouted!", "Shouted!"},
        {"", ""},
    };
    for (const auto& C : kCases) {
      Form->RunCommand([&] { throw Exception(C.Message); });
      QCOMPARE(FBox.Shown.back(), std::make_pair(std::string(SApplicationTitle), std::string(C.Shown)));
    }
    // Running out of memory is shown with a fixed text of the program's own.
    Form->RunCommand([] { throw std::bad_alloc(); });
    QCOMPARE(FBox.Shown.back().second, std::string("Out of memory."));
  }

  void SaveLog() {
    auto Form = NewForm();
    const QString Target = FDir.filePath(QStringLiteral("saved log"));  // no extension added
    // The answers are used in the order they are queued: the first click is cancelled, the second
    // gets the path.
    FSave.Answer(TScriptedDialog::Cancel);
    FSave.Answer(PathBytes(Target));

    QTest::mouseClick(Button(*Form, "sbtbtn2"), Qt::LeftButton);  // cancelled
    QCOMPARE(Status(*Form), QStringLiteral("Norvane Ready"));
    QVERIFY(!QFile::exists(Target));

    QTest::mouseClick(Button(*Form, "sbtbtn2"), Qt::LeftButton);
    QCOMPARE(Status(*Form), QStringLiteral("Log saved as: ") + Target);
    QFile Saved(Target);
    QVERIFY(Saved.open(QIODevice::ReadOnly));
    // join() puts a line break between lines only, so one more is added: in the file the last line
    // ends with CR LF too.
    QCOMPARE(Saved.readAll(), (WidgetLines(*Form).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit());

    // With fewer than two lines the log is not saved at all.
    Form->Form().mmo1().Clear();
    QTest::mouseClick(Button(*Form, "sbtbtn2"), Qt::LeftButton);
    // Still 2 after the third click: the empty log is refused before the dialog would be shown, so
    // no third answer is queued.
    QCOMPARE(FSave.Shown, 2);
    QCOMPARE(FBox.Shown.back(), std::make_pair(std::string("Error"), std::string("Log is empty !, Open archive file first")));
  }

  // A status text too long for the bar is drawn elided in the middle, and
  // the whole text is the bar's tooltip; a text that fits has none.
  void LongStatusTextIsElided() {
    auto Form = NewForm();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    auto* Bar = Form->findChild<TStatusBar*>(QStringLiteral("stsbr1"));
    // 124 characters make a name too wide for the bar yet within the usual 255-byte limit for a
    // file name.
    const QString Target = FDir.filePath(QString(120, QLatin1Char('n')) + QStringLiteral(".txt"));
    FSave.Answer(PathBytes(Target));
    QTest::mouseClick(Button(*Form, "sbtbtn2"), Qt::LeftButton);

    const QString Whole = QStringLiteral("Log saved as: ") + Target;
    QCOMPARE(Status(*Form), Whole);
    const QString Shown = Bar->ShownText();
    QVERIFY2(Shown.startsWith(QStringLiteral("Log saved as: /")) && Shown.endsWith(QStringLiteral("nnnn.txt")) &&
                 Shown.contains(QChar(0x2026)),
             qPrintable(Shown));
    QCOMPARE(Bar->toolTip(), Whole);
    // As drawn: the text runs across the bar and ends inside it.
    const QImage Shot = Bar->grab().toImage();
    // Ends as the rightmost column with a bright pixel, that is, where the drawn text stops. The
    // top and bottom two rows are skipped so that the bar's edges do not count as text. It stays
    // -1 when nothing bright is found, and the check below then fails.
    int Right = -1;
    for (int X = 0; X < Shot.width(); ++X)
      for (int Y = 2; Y < Shot.height() - 2; ++Y)
        if (qGray(Shot.pixel(X, Y)) > 150) Right = X;
    // In a bar 400 pixels wide the text would have to end between columns 301 and 387: well across
    // the bar, but clear of its right end.
    QVERIFY2(Right > Bar->width() * 3 / 4 && Right < Bar->width() - 12, qPrintable(QString::number(Right)));
    QHelpEvent Help(QEvent::ToolTip, QPoint(100, 8), Bar->mapToGlobal(QPoint(100, 8)));
    QCoreApplication::sendEvent(Bar, &Help);
    QTRY_VERIFY(ShownToolTip() != nullptr);
    QCOMPARE(qobject_cast<QLabel*>(ShownToolTip())->text(), Whole);
    // Takes the tooltip down so that it does not linger into what follows.
    QToolTip::hideText();

    QTest::mouseClick(Button(*Form, "sbtbtn3"), Qt::LeftButton);
    QCOMPARE(Bar->ShownText(), QStringLiteral("Norvane Ready"));
    QCOMPARE(Bar->toolTip(), QString());
  }

  // The extra line and the saved file make both the log and the status differ from the start-up
  // state. The second Clear finds a log that is already reset and has to leave nine lines, not add
  // a second header to make eighteen.
  void ClearTwice() {
    auto Form = NewForm();
    Form->Form().mmo1().Add("an extra line");
    FSave.Answer(PathBytes(FDir.filePath(QStringLiteral("x.txt"))));
    QTest::mouseClick(Button(*Form, "sbtbtn2"), Qt::LeftButton);
    QTest::mouseClick(Button(*Form, "sbtbtn3"), Qt::LeftButton);
    QTest::mouseClick(Button(*Form, "sbtbtn3"), Qt::LeftButton);
    QCOMPARE(WidgetLines(*Form).size(), 9);
    QCOMPARE(LogLines(*Form).size(), 9);
    QCOMPARE(Status(*Form), QStringLiteral("Norvane Ready"));
  }

  void AboutShowsTheBoxModally() {
    auto Form = NewForm();
    TAboutBox AboutBox;
    Form->SetAboutBox(&AboutBox);
    bool WasModal = false;
    // Queued before the click, which returns after the box has closed. Clicking image3 leads to
    // TAboutBox::image3Click, whose reject() ends the modal showing.
    OnNextModal([&](QWidget* Modal) {
      WasModal = Modal == &AboutBox;
      QTest::mouseClick(AboutBox.findChild<QWidget*>(QStringLiteral("image3")), Qt::LeftButton);
    });
    QTest::mouseClick(Button(*Form, "sbtbtn4"), Qt::LeftButton);
    QVERIFY(WasModal);
    QVERIFY(!AboutBox.isVisible());
    QCOMPARE(WidgetLines(*Form).size(), 9);
    QCOMPARE(Status(*Form), QStringLiteral("Norvane Ready"));
  }

  void ExitClosesTheWindow() {
    auto Form = NewForm();
    QVERIFY(Form->isVisible());
    QTest::mouseClick(Button(*Form, "sbtbtn5"), Qt::LeftButton);
    QVERIFY(!Form->isVisible());
  }

  // The real dialogs: Qt's own, titled and filtered, remembering the pick.
  void FileDialogs() {
    QWidget Parent;
    TFileDialog Open(&Parent, "dlgOpen1", OpenArchiveSettings());
    // CreateDialog hands over a dialog that the caller owns, so it can be inspected without being
    // run.
    std::unique_ptr<QFileDialog> Shown(Open.CreateDialog());
    QCOMPARE(Shown->windowTitle(), QStringLiteral("Open Archive"));
    QCOMPARE(FilterTexts(*Shown), QStringList{QStringLiteral("Zip files, Sfx files (*.zip; *.exe)")});
    QCOMPARE(Shown->findChild<QFileSystemModel*>()->nameFilters(),
             (QStringList{QStringLiteral("*.zip"), QStringLiteral("*.exe")}));
    // The test reaches into the dialog's child widgets, and those exist in Qt's own dialog, not in
    // the platform's.
    QVERIFY(Shown->testOption(QFileDialog::DontUseNativeDialog));

    TFileDialog Save(&Parent, "dlgSave1", SaveLogSettings());
    std::unique_ptr<QFileDialog> SaveShown(Save.CreateDialog());
    QCOMPARE(SaveShown->windowTitle(), QStringLiteral("Save Log as"));
    // The entry reads "Text File"; its pattern filters without being shown.
    QCOMPARE(FilterTexts(*SaveShown), QStringList{QStringLiteral("Text File")});
    QCOMPARE(SaveShown->findChild<QFileSystemModel*>()->nameFilters(), QStringList{QStringLiteral("*.txt")});
    // With no default suffix a name typed without an extension is kept as it is, as the check on
    // Chosen below shows.
    QCOMPARE(SaveShown->defaultSuffix(), QString());
    QVERIFY(SaveShown->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(Save.FileName(), std::string("MendoraLog.txt"));

    const QString Typed = FDir.filePath(QStringLiteral("typed-name"));
    // Execute blocks while the dialog is open, so the typing and the click on Save are arranged
    // beforehand and run from the dialog's event loop.
    OnNextModal([&](QWidget* Modal) {
      auto* Dialog = qobject_cast<QFileDialog*>(Modal);
      QVERIFY(Dialog != nullptr);
      TypeIntoDialog(Dialog, Typed);
      Dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });
    std::string Chosen;
    QVERIFY(Save.Execute(Chosen));
    QCOMPARE(QString::fromLocal8Bit(Chosen), Typed);

    QString Offered;
    OnNextModal([&](QWidget* Modal) {
      auto* Dialog = qobject_cast<QFileDialog*>(Modal);
      // value(0) gives an empty string when nothing is selected, where an index would fail. The
      // second showing has to offer the name picked in the first.
      Offered = Dialog->selectedFiles().value(0);
      Dialog->reject();
    });
    QVERIFY(!Save.Execute(Chosen));
    QCOMPARE(Offered, Typed);
  }
};

// Returns the number of failed tests, which main adds to those of the other test classes to decide
// the exit code.
int RunMainWindowTests(int argc, char** argv) {
  TForm1Test Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "frmMainTest.moc"
