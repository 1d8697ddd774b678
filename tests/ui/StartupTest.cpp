// What start-up gives every window: the forms' font on each control under
// the skin, and no settings read or written, not even Qt's own.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "tests/ui/TestServices.h"
#include "ui/About.h"
#include "ui/QtDialogs.h"
#include "ui/Skin.h"
#include "ui/frmMain.h"

using namespace norvane::ui;

namespace {

// The width of the drawn text: from the first to the last column, inside
// Area, holding a pixel lighter than Threshold (the text is light on dark).
int DrawnTextWidth(const QImage& Shot, const QRect& Area, int Threshold) {
  int Left = Area.right() + 1, Right = Area.left() - 1;
  for (int X = Area.left(); X <= Area.right(); ++X)
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
      if (qGray(Shot.pixel(X, Y)) > Threshold) {
        Left = std::min(Left, X);
        Right = std::max(Right, X);
      }
  return Right - Left + 1;
}

// The same width for Text drawn in the forms' font, light on dark.
int ReferenceTextWidth(const QString& Text, int Threshold) {
  QImage Shot(200, 30, QImage::Format_RGB32);
  Shot.fill(Qt::black);
  QPainter Painter(&Shot);
  Painter.setFont(FormFont());
  Painter.setPen(Qt::white);
  Painter.drawText(Shot.rect(), Qt::AlignCenter, Text);
  return DrawnTextWidth(Shot, Shot.rect(), Threshold);
}

}  // namespace

class TStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void ControlsKeepTheFormsFont() {
    TForm1 Form;
    TAboutBox About;
    Form.show();
    About.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    QVERIFY(QTest::qWaitForWindowExposed(&About));

    const QFontInfo StandIn(FormFont());  // "MS Sans Serif", or what the desktop draws for it
    QWidget* Windows[] = {&Form, &About};
    for (QWidget* Window : Windows) {
      for (const char* Name : {"sbtbtn1", "sbtbtn2", "sbtbtn3", "sbtbtn4", "sbtbtn5", "stsbr1", "mmo1", "spnl1",
                               "spnl2", "Panel1", "Copyright", "Comments", "sLabel1"}) {
        auto* Control = Window->findChild<QWidget*>(QString::fromLatin1(Name));
        if (Control == nullptr) continue;  // a control of the other window
        const QString Where = QString::fromLatin1(Name) + QLatin1Char(' ');
        QCOMPARE(Where + Control->font().family(), Where + QStringLiteral("MS Sans Serif"));
        QCOMPARE(Where + QString::number(Control->font().pointSize()), Where + QStringLiteral("8"));
        QCOMPARE(Where + Control->fontInfo().family(), Where + StandIn.family());
        QCOMPARE(Where + QString::number(Control->fontInfo().pixelSize()), Where + QStringLiteral("11"));
      }
    }
    auto* Title = About.findChild<QLabel*>(QStringLiteral("sLabelFX1"));
    QVERIFY(Title->fontInfo().bold());
    QCOMPARE(Title->fontInfo().pixelSize(), 19);
    QCOMPARE(Title->fontInfo().family(), StandIn.family());

    // As drawn: a caption and the status text are as wide as the font draws them.
    static const struct {
      const char* Name;
      const char* Text;
      int Inset;  // past the button's border
      int Threshold;
    } kDrawn[] = {{"sbtbtn3", "Clear", 3, 135}, {"stsbr1", "Norvane Ready", 0, 140}};
    for (const auto& D : kDrawn) {
      auto* Control = Form.findChild<QWidget*>(QString::fromLatin1(D.Name));
      const int Drawn = DrawnTextWidth(Control->grab().toImage(),
                                       Control->rect().adjusted(D.Inset, D.Inset, -D.Inset, -D.Inset), D.Threshold);
      const int Reference = ReferenceTextWidth(QString::fromLatin1(D.Text), 127);
      QVERIFY2(qAbs(Drawn - Reference) <= 1, qPrintable(QStringLiteral("%1: %2 px drawn, %3 px in the forms' font")
                                                          .arg(D.Name).arg(Drawn).arg(Reference)));
    }
  }

  // Qt's file dialog would read its history, last folder, view and side bar
  // from QtProject.conf in the configuration folder, and write them back.
  void NoSettingsAreReadOrWritten() {
    const QDir Configuration(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
    QVERIFY(Configuration.exists());
    QTemporaryDir Planted, Elsewhere;
    const QString Url = QUrl::fromLocalFile(Planted.path()).toString();
    const QByteArray Earlier = "[FileDialog]\nhistory=" + Url.toUtf8() + "\nlastVisited=" + Url.toUtf8() +
                               "\nqtVersion=6.4.2\nshortcuts=" + Url.toUtf8() + "\nsidebarWidth=40\nviewMode=List\n";
    const QString Stored = Configuration.filePath(QStringLiteral("QtProject.conf"));
    QFile::remove(Stored);
    WriteFileBytes(PathBytes(Stored), Earlier.toStdString());
    const QStringList Before = Configuration.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QWidget Parent;
    TFileDialog Open(&Parent, "dlgOpen1", OpenArchiveSettings());
    std::unique_ptr<QFileDialog> Shown(Open.CreateDialog());
    QVERIFY(Shown->directory().absolutePath() != Planted.path());
    QVERIFY(!Shown->history().contains(Planted.path()));
    QVERIFY(!Shown->sidebarUrls().contains(QUrl::fromLocalFile(Planted.path())));
    QCOMPARE(Shown->viewMode(), QFileDialog::Detail);  // Qt's own default
    Shown.reset();

    const std::string Picked = PathBytes(Elsewhere.filePath(QStringLiteral("picked.zip")));
    WriteFileBytes(Picked, "x");
    OnNextModal([&](QWidget* Modal) {
      auto* Dialog = qobject_cast<QFileDialog*>(Modal);
      TypeIntoDialog(Dialog, QFile::decodeName(Picked.c_str()));
      static_cast<QDialog*>(Dialog)->accept();
    });
    std::string Chosen;
    QVERIFY(Open.Execute(Chosen));
    QCOMPARE(QByteArray::fromStdString(Chosen), QByteArray::fromStdString(Picked));

    // Nothing written back, nothing added.
    QCOMPARE(QByteArray::fromStdString(ReadFileBytes(PathBytes(Stored))), Earlier);
    QCOMPARE(Configuration.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), Before);
  }
};

int RunStartupTests(int argc, char** argv) {
  TStartupTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "StartupTest.moc"
