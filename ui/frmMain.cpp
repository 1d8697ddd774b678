#include "ui/frmMain.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <new>

#include "app/Application.h"
#include "base/Exceptions.h"
#include "ui/About.h"
#include "ui/ByteNames.h"
#include "ui/QtDialogs.h"
#include "ui/Skin.h"
#include "ui/SkinnedButton.h"
#include "ui/StatusBar.h"

using namespace norvane::ui;

namespace {

// Sizes are those of the window at 96 dots per inch.
constexpr int kClientWidth = 409;
constexpr int kClientHeight = 343;

// How often a run repaints the window at most: often enough to look alive,
// seldom enough to cost the run nothing worth measuring.
constexpr qint64 kRepaintMilliseconds = 100;
// Lines the view takes at once during a run: about a tenth of a second's
// work for it.
constexpr qsizetype kLinesPerBatch = 4096;

struct TButtonSpec {
  const char* Name;
  const char* Caption;
  const char* Hint;
  int Left;
};

constexpr TButtonSpec kButtons[] = {
    {"sbtbtn1", "Open...", "Select archive file to fix", 4},
    {"sbtbtn2", "Save Log...", "Save Norvane log as text", 85},
    {"sbtbtn3", "Clear", "Clear log window", 166},
    {"sbtbtn4", "About...", "About Norvane", 247},
    {"sbtbtn5", "Exit", "Exit Norvane", 328},
};

}  // namespace

TForm1::TForm1(const TServices& Services) : QWidget(nullptr) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Norvane 1.0"));
  // A fixed single border: minimise and close, no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(FormFont());

  CreateControls();

  if (Services.MessageBox == nullptr) FOwnMessageBox = std::make_unique<TMessageBox>(this);
  FMessageBox = Services.MessageBox != nullptr ? Services.MessageBox : FOwnMessageBox.get();
  FForm = std::make_unique<TMainForm>(nullptr, Services.OpenDialog != nullptr ? *Services.OpenDialog : *dlgOpen1,
                                      Services.SaveDialog != nullptr ? *Services.SaveDialog : *dlgSave1,
                                      *FMessageBox, Services.Clock);
  FForm->mmo1().OnChange = [this](TObject*, TLogChange Change, const std::string& Line) {
    OnLogChange(Change, Line);
  };
  FForm->OnStatusChange = [this](TObject*) { stsbr1->showMessage(DisplayText(FForm->StatusText())); };
  FForm->OnProgress = [this](TObject*, TRunPhase, int64_t, int64_t) { RepaintDuringRun(); };

  RunCommand([this] { FForm->FormCreate(); });
  sbtbtn1->setFocus();
}

TForm1::~TForm1() {
  // The form's events point into this window's widgets.
  FForm->mmo1().OnChange = nullptr;
  FForm->OnStatusChange = nullptr;
  FForm->OnProgress = nullptr;
}

void TForm1::CreateControls() {
  spnl1 = new QFrame(this);
  spnl1->setObjectName(QStringLiteral("spnl1"));
  spnl1->setGeometry(0, 0, kClientWidth, 57);

  spnl2 = new QFrame(this);
  spnl2->setObjectName(QStringLiteral("spnl2"));
  spnl2->setGeometry(0, 57, kClientWidth, 286);

  dlgOpen1 = new TFileDialog(this, "dlgOpen1", OpenArchiveSettings());

  stsbr1 = new TStatusBar(spnl2);
  stsbr1->setObjectName(QStringLiteral("stsbr1"));
  stsbr1->setGeometry(1, 266, 407, 19);
  stsbr1->setSizeGripEnabled(false);

  QPushButton** Buttons[] = {&sbtbtn1, &sbtbtn2, &sbtbtn3, &sbtbtn4, &sbtbtn5};
  for (int I = 0; I < 5; ++I) {
    const TButtonSpec& Spec = kButtons[I];
    auto* Button = new TSkinnedButton(QString::fromLatin1(Spec.Caption), spnl1);
    Button->setObjectName(QString::fromLatin1(Spec.Name));
    Button->setGeometry(Spec.Left, 4, 75, 49);
    Button->setToolTip(QString::fromLatin1(Spec.Hint));  // only the buttons show hints
    Button->setAutoDefault(false);
    *Buttons[I] = Button;
  }
  connect(sbtbtn1, &QPushButton::clicked, this, &TForm1::sbtbtn1Click);
  connect(sbtbtn2, &QPushButton::clicked, this, &TForm1::sbtbtn2Click);
  connect(sbtbtn3, &QPushButton::clicked, this, &TForm1::sbtbtn3Click);
  connect(sbtbtn4, &QPushButton::clicked, this, &TForm1::sbtbtn4Click);
  connect(sbtbtn5, &QPushButton::clicked, this, &TForm1::sbtbtn5Click);

  dlgSave1 = new TFileDialog(this, "dlgSave1", SaveLogSettings());

  mmo1 = new QPlainTextEdit(spnl2);
  mmo1->setObjectName(QStringLiteral("mmo1"));
  mmo1->setGeometry(1, 1, 407, 265);
  mmo1->setReadOnly(true);
  mmo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo1->setUndoRedoEnabled(false);
  QPalette Colours = mmo1->palette();  // the skin's EDIT section says the same
  Colours.setColor(QPalette::Base, QColor(73, 78, 73));
  Colours.setColor(QPalette::Text, QColor(210, 210, 210));
  mmo1->setPalette(Colours);

  setTabOrder(sbtbtn1, sbtbtn2);
  setTabOrder(sbtbtn2, sbtbtn3);
  setTabOrder(sbtbtn3, sbtbtn4);
  setTabOrder(sbtbtn4, sbtbtn5);
  setTabOrder(sbtbtn5, mmo1);
}

void TForm1::OnLogChange(TLogChange Change, const std::string& Line) {
  if (Change == TLogChange::lcCleared) {
    FPendingLines.clear();
    mmo1->clear();
  } else {
    FPendingLines << DisplayText(Line);
    // A run writes its entry lines in one go, one for each header the input
    // holds, with no progress call among them: the view takes them in
    // batches small enough to keep the repaints coming.
    if (FSinceRepaint.isValid()) {
      if (FPendingLines.size() >= kLinesPerBatch) ShowPendingLines();
      RepaintDuringRun();
    }
  }
}

void TForm1::ShowPendingLines() {
  if (FPendingLines.isEmpty()) return;
  mmo1->appendPlainText(FPendingLines.join(QLatin1Char('\n')));
  FPendingLines.clear();
}

// A run holds the event loop until it ends; it calls here now and then. The
// window paints itself at once, the log caught up, so that "Running..." and
// the report so far are seen and a dialog closed before the run leaves no
// trace. No event is dispatched: clicks, keys and close requests wait in
// their queues for the run's end, as they always did.
void TForm1::RepaintDuringRun() {
  if (QThread::currentThread() != thread()) return;  // Qt paints on its own thread only
  if (FSinceRepaint.isValid() && FSinceRepaint.elapsed() < kRepaintMilliseconds) return;
  ShowPendingLines();
  repaint();
  FSinceRepaint.start();
}

void TForm1::showEvent(QShowEvent* Event) {
  if (!FCentred) {  // centred on the desktop when first shown
    FCentred = true;
    if (const QScreen* Screen = screen())
      move(Screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    if (FOpenWhenShown) windowHandle()->installEventFilter(this);
  }
  QWidget::showEvent(Event);
}

void TForm1::OpenWhenShown(const std::string& FileName) { FOpenWhenShown = FileName; }

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  // A run holds the event loop until it ends, and the window would stay
  // blank meanwhile: it starts once the window has been exposed and drawn
  // (the expose event is handled after this filter, the queued run after).
  if (Watched == windowHandle() && Event->type() == QEvent::Expose && windowHandle()->isExposed() &&
      FOpenWhenShown) {
    windowHandle()->removeEventFilter(this);
    const std::string FileName = std::move(*FOpenWhenShown);
    FOpenWhenShown.reset();
    dlgOpen1->SetFileName(FileName);  // offered next, as after a pick
    QTimer::singleShot(0, this, [this, FileName] { RunCommand([this, &FileName] { FForm->Fix(FileName); }); });
  }
  return QWidget::eventFilter(Watched, Event);
}

void TForm1::RunCommand(const std::function<void()>& Command) {
  FSinceRepaint.invalidate();  // a run repaints at its first progress call
  std::string Message;
  try {
    Command();
    ShowPendingLines();
    return;
  } catch (const EAbort&) {
    ShowPendingLines();  // stopped on purpose: the program is being ended
    return;
  } catch (const std::bad_alloc&) {
    Message = SOutOfMemory;
  } catch (const std::exception& E) {
    Message = E.what();
  } catch (...) {
    Message = "Unknown failure";
  }
  try {
    ShowPendingLines();  // the log as the failure left it, behind the box
    FMessageBox->ShowError(SApplicationTitle, ErrorBoxText(Message));
  } catch (...) {
    // Nothing may cross the event loop, not even a failing message box.
  }
}

void TForm1::sbtbtn1Click() { RunCommand([this] { FForm->sbtbtn1Click(); }); }

void TForm1::sbtbtn2Click() { RunCommand([this] { FForm->sbtbtn2Click(); }); }

void TForm1::sbtbtn3Click() { RunCommand([this] { FForm->sbtbtn3Click(); }); }

void TForm1::sbtbtn4Click() {
  RunCommand([this] {
    if (FAboutBox != nullptr) FAboutBox->exec();
  });
}

void TForm1::sbtbtn5Click() { close(); }
