// The skin where Qt's own widgets draw it: the buttons' tooltips, the scroll
// bars, and the file dialogs and message boxes.

#include <QDialogButtonBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include "tests/ui/TestServices.h"
#include "ui/QtDialogs.h"
#include "ui/SkinnedButton.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

QColor CommonestColour(const QImage& Shot) {
  QHash<QRgb, int> Counts;
  for (int Y = 0; Y < Shot.height(); ++Y)
    for (int X = 0; X < Shot.width(); ++X) ++Counts[Shot.pixel(X, Y)];
  QRgb Commonest = 0;
  for (auto It = Counts.cbegin(); It != Counts.cend(); ++It)
    if (It.value() > Counts.value(Commonest)) Commonest = It.key();
  return QColor(Commonest);
}

// Whether Area of Shot holds a pixel of Colour, give or take 6 per channel.
bool Holds(const QImage& Shot, const QRect& Area, const QColor& Colour) {
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
    for (int X = Area.left(); X <= Area.right(); ++X) {
      const QColor Pixel = Shot.pixelColor(X, Y);
      if (qAbs(Pixel.red() - Colour.red()) <= 6 && qAbs(Pixel.green() - Colour.green()) <= 6 &&
          qAbs(Pixel.blue() - Colour.blue()) <= 6)
        return true;
    }
  return false;
}

// Where the arrow of Colour inside Area of Shot points: a triangle's pixels
// gather on the side of its base, away from its tip. "none" without one.
QString ArrowIn(const QImage& Shot, const QRect& Area, const QColor& Colour) {
  QRect Box;
  QPointF Sum;
  int Count = 0;
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
    for (int X = Area.left(); X <= Area.right(); ++X)
      if (Holds(Shot, QRect(X, Y, 1, 1), Colour)) {
        Box |= QRect(X, Y, 1, 1);
        Sum += QPointF(X + 0.5, Y + 0.5);
        ++Count;
      }
  if (Count == 0) return QStringLiteral("none");
  const QPointF Lean = Sum / Count - QRectF(Box).center();
  if (qAbs(Lean.y()) > qAbs(Lean.x())) return Lean.y() > 0 ? QStringLiteral("up") : QStringLiteral("down");
  return Lean.x() > 0 ? QStringLiteral("left") : QStringLiteral("right");
}

// The arrow button at each end of Bar, in the bar's own coordinates.
QRect SubLine() { return QRect(0, 0, 16, 16); }
QRect AddLine(const QScrollBar* Bar) {
  return Bar->orientation() == Qt::Vertical ? QRect(0, Bar->height() - 16, 16, 16)
                                            : QRect(Bar->width() - 16, 0, 16, 16);
}

}  // namespace

class TSkinTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FDir;

 private slots:
  void cleanup() { QToolTip::hideText(); }

  // Each button's hint, shown while the pointer rests on the button and its
  // text is hot, reads white on the title bar's green: the skin's tooltip,
  // not the button's hot yellow.
  void ButtonHintsReadWhiteOnGreen() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    static const struct {
      const char* Name;
      const char* Hint;
    } kButtons[] = {{"sbtbtn1", "Select archive file to fix"}, {"sbtbtn2", "Save Norvane log as text"},
                    {"sbtbtn3", "Clear log window"},           {"sbtbtn4", "About Norvane"},
                    {"sbtbtn5", "Exit Norvane"}};
    for (const auto& B : kButtons) {
      auto* Button = Form.findChild<TSkinnedButton*>(QString::fromLatin1(B.Name));
      const QPoint Inside(30, 30);
      QEnterEvent Enter(Inside, Button->mapTo(&Form, Inside), Button->mapToGlobal(Inside));
      QCoreApplication::sendEvent(Button, &Enter);
      QTRY_COMPARE(Button->TextColour(), TSkinnedButton::kHotTextColour);
      QHelpEvent Help(QEvent::ToolTip, Inside, Button->mapToGlobal(Inside));
      QCoreApplication::sendEvent(Button, &Help);
      QTRY_VERIFY(ShownToolTip() != nullptr);
      auto* Tip = qobject_cast<QLabel*>(ShownToolTip());
      QCOMPARE(Tip->text(), QString::fromLatin1(B.Hint));
      const QImage Shot = Tip->grab().toImage();
      QCOMPARE(CommonestColour(Shot), QColor(90, 106, 80));
      QVERIFY2(Holds(Shot, Shot.rect(), Qt::white), B.Name);
      QVERIFY2(!Holds(Shot, Shot.rect(), TSkinnedButton::kHotTextColour), B.Name);
      QEvent Leave(QEvent::Leave);
      QCoreApplication::sendEvent(Button, &Leave);
      QToolTip::hideText();
    }
  }

  // Both scroll bars of the log have an arrow button at each end, also with
  // the handle at either end of its way: light arrows when the bar can
  // scroll, dim ones when all is in view.
  void ScrollBarsShowTheirArrows() {
    TForm1 Form;
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    auto* Log = Form.findChild<QPlainTextEdit*>(QStringLiteral("mmo1"));
    const QColor Light(186, 186, 186), Dim(120, 120, 120);
    auto Check = [&](const QColor& Arrow, const QString& When) {
      for (QScrollBar* Bar : {Log->verticalScrollBar(), Log->horizontalScrollBar()}) {
        for (int Value : {Bar->minimum(), Bar->maximum()}) {
          Bar->setValue(Value);
          const QImage Shot = Bar->grab().toImage();
          const QString Where = When +
                                (Bar->orientation() == Qt::Vertical ? QStringLiteral(", vertical at ")
                                                                    : QStringLiteral(", horizontal at ")) +
                                QString::number(Value);
          const bool Vertical = Bar->orientation() == Qt::Vertical;
          QCOMPARE(Where + QStringLiteral(", start: ") + ArrowIn(Shot, SubLine().adjusted(2, 2, -2, -2), Arrow),
                   Where + QStringLiteral(", start: ") + (Vertical ? QStringLiteral("up") : QStringLiteral("left")));
          QCOMPARE(Where + QStringLiteral(", end: ") + ArrowIn(Shot, AddLine(Bar).adjusted(2, 2, -2, -2), Arrow),
                   Where + QStringLiteral(", end: ") + (Vertical ? QStringLiteral("down") : QStringLiteral("right")));
        }
      }
    };
    Check(Dim, QStringLiteral("nine lines"));  // the introductory text fits
    Form.RunCommand([&] {
      for (int Line = 0; Line < 100; ++Line) Form.Form().mmo1().Add("a line longer than the log is wide " + std::string(60, 'x'));
    });
    QVERIFY(Log->verticalScrollBar()->maximum() > 0 && Log->horizontalScrollBar()->maximum() > 0);
    Check(Light, QStringLiteral("long lines"));
  }

  // In the detail view the size, type and date columns are as wide as what
  // they show, and all four fit in the dialog as it opens; the buttons of both dialogs and of the error box are as wide
  // as a standard button (75 pixels) at least, with room around their text.
  void DialogsFitTheirTexts_data() {
    QTest::addColumn<bool>("Save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
  }

  void DialogsFitTheirTexts() {
    QFETCH(bool, Save);
    const QString Folder = FDir.filePath(QStringLiteral("listed"));
    QDir().mkpath(Folder + QStringLiteral("/a folder"));
    static const struct {
      const char* Name;
      int Size;
    } kFiles[] = {{"damaged.zip", 10441}, {"setup.exe", 702}, {"damaged_NRV.zip", 317}, {"MendoraLog.txt", 1230}};
    for (const auto& F : kFiles) {
      QFile File(Folder + QLatin1Char('/') + QLatin1String(F.Name));
      QVERIFY(File.open(QIODevice::WriteOnly));
      File.write(QByteArray(F.Size, 'x'));
    }
    QWidget Parent;
    TFileDialog Dialog(&Parent, "dialog", Save ? SaveLogSettings() : OpenArchiveSettings());
    std::unique_ptr<QFileDialog> Shown(Dialog.CreateDialog());
    Shown->setViewMode(QFileDialog::Detail);
    Shown->setDirectory(Folder);
    Shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(Shown.get()));
    auto* Details = Shown->findChild<QTreeView*>(QStringLiteral("treeView"));
    const int Rows = Save ? 2 : 4;  // the folder and the matching files
    QTRY_COMPARE(Details->model()->rowCount(Details->rootIndex()), Rows);

    // A cell's text needs its width and the style's margin on either side.
    const int Margin = Details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Details) + 1;
    auto CutCells = [&] {
      QStringList Cut;
      for (int Row = 0; Row < Rows; ++Row)
        for (int Column = 1; Column <= 3; ++Column) {
          const QString Text = Details->model()->index(Row, Column, Details->rootIndex()).data().toString();
          if (Details->columnWidth(Column) < Details->fontMetrics().horizontalAdvance(Text) + 2 * Margin)
            Cut << QStringLiteral("\"%1\" in %2 px").arg(Text).arg(Details->columnWidth(Column));
        }
      return Cut;
    };
    QTRY_COMPARE(CutCells(), QStringList());
    // And the four columns fit in the view as it first opens.
    QVERIFY2(Details->header()->length() <= Details->viewport()->width(),
             qPrintable(QStringLiteral("%1 px of columns in %2").arg(Details->header()->length()).arg(Details->viewport()->width())));

    for (QAbstractButton* Button : Shown->findChild<QDialogButtonBox*>()->buttons()) {
      const QString Text = QString(Button->text()).remove(QLatin1Char('&'));  // "&Open" reads "Open"
      const int Room = Button->width() - Button->fontMetrics().horizontalAdvance(Text);
      QVERIFY2(Button->width() >= 75 && Room >= 16,
               qPrintable(QStringLiteral("\"%1\": %2 px wide, %3 px of room").arg(Text).arg(Button->width()).arg(Room)));
    }

    int OkWidth = 0;
    OnNextModal([&](QWidget* Modal) {
      QAbstractButton* Ok = qobject_cast<QMessageBox*>(Modal)->button(QMessageBox::Ok);
      OkWidth = Ok->width();
      Ok->click();
    });
    TMessageBox(&Parent).ShowError("Caption", "A failure.");
    QVERIFY2(OkWidth >= 75, qPrintable(QString::number(OkWidth)));
  }
};

int RunSkinTests(int argc, char** argv) {
  TSkinTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "SkinTest.moc"
