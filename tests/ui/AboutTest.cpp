// The about box: layout, hover effects, the web link and closing.

#include <QDesktopServices>
#include <QEnterEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "app/ProductSettings.h"
#include "tests/ui/TestServices.h"
#include "ui/About.h"
#include "ui/HotLabel.h"

using namespace norvane::ui;

// Receives the addresses that the about box hands to the desktop.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& Url) { Opened << Url; }
};

namespace {

void Hover(QWidget* Control, bool Enter) {
  if (Enter) {
    QEnterEvent Event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(Control, &Event);
    QMouseEvent Move(QEvent::MouseMove, QPointF(2, 2), Control->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Control, &Move);
  } else {
    QEvent Leave(QEvent::Leave);
    QCoreApplication::sendEvent(Control, &Leave);
  }
}

QColor TextColour(QWidget* Control) {
  Control->ensurePolished();
  return Control->palette().color(Control->foregroundRole());
}

}  // namespace

class TAboutBoxTest : public QObject {
  Q_OBJECT

 private:
  TUrlCatcher FCatcher;

 private slots:
  void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &FCatcher, "Open"); }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

  void Layout() {
    TAboutBox Box;
    QCOMPARE(Box.objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(Box.windowTitle(), QStringLiteral("Norvane 1.0"));
    QCOMPARE(Box.size(), QSize(298, 287));
    QCOMPARE(Box.minimumSize(), Box.maximumSize());
    QVERIFY(!(Box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    static const struct {
      const char* Name;
      const char* Parent;
      QRect Place;
      const char* Text;
    } kControls[] = {
        {"image3", "AboutBox", {128, 233, 48, 48}, nullptr},
        {"Panel1", "AboutBox", {9, 8, 281, 218}, nullptr},
        {"Copyright", "Panel1", {3, 34, 273, 13}, nullptr},
        {"Comments", "Panel1", {3, 69, 273, 13}, nullptr},
        {"Image1", "Panel1", {71, 95, 145, 105}, nullptr},
        {"sLabelFX1", "Panel1", {3, 0, 273, 32}, "Norvane 1.0"},
        {"sLabel1", "Panel1", {3, 53, 273, 13}, "Fix corrupted ZIP files"},
        {"image4", "Panel1", {59, 83, 168, 128}, nullptr},
    };
    for (const auto& C : kControls) {
      auto* Control = Box.findChild<QWidget*>(QString::fromLatin1(C.Name));
      QVERIFY2(Control != nullptr, C.Name);
      QCOMPARE(Control->parentWidget()->objectName(), QString::fromLatin1(C.Parent));
      QCOMPARE(Control->geometry(), C.Place);
      QCOMPARE(Control->toolTip(), QString());  // hints are carried, never shown
      if (C.Text != nullptr) QCOMPARE(qobject_cast<QLabel*>(Control)->text(), QString::fromLatin1(C.Text));
    }

    const QString Address = QString::fromUtf8(SWebAddress);
    auto* Comments = Box.findChild<THotLabel*>(QStringLiteral("Comments"));
    QCOMPARE(Comments->Hint(), Address);
    QVERIFY(Address.endsWith(Comments->text()) && !Comments->text().contains(QStringLiteral("://")));
    QCOMPARE(Box.findChild<THotLabel*>(QStringLiteral("Image1"))->Hint(), Address);
    QCOMPARE(Box.findChild<QLabel*>(QStringLiteral("Copyright"))->text(), QString::fromUtf8(SPublisherNotice));

    static const struct {
      const char* Name;
      QSize Size;
      bool Alpha;
    } kPictures[] = {{"image3", {48, 48}, true}, {"Image1", {147, 110}, false}, {"image4", {155, 115}, true}};
    for (const auto& P : kPictures) {
      const QPixmap Picture = Box.findChild<QLabel*>(QString::fromLatin1(P.Name))->pixmap();
      QCOMPARE(Picture.size(), P.Size);
      QCOMPARE(Picture.hasAlphaChannel(), P.Alpha);
    }
    QVERIFY(Box.findChild<QWidget*>(QStringLiteral("image4"))->testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  void CloseMarkMovesAndReturns() {
    TAboutBox Box;
    Box.show();
    auto* Mark = Box.findChild<QWidget*>(QStringLiteral("image3"));
    for (int Pass = 0; Pass < 3; ++Pass) {
      Hover(Mark, true);
      QCOMPARE(Mark->pos(), QPoint(130, 235));
      QCOMPARE(Mark->cursor().shape(), Qt::PointingHandCursor);
      Hover(Mark, false);
      QCOMPARE(Mark->pos(), QPoint(128, 233));
      QVERIFY(!Mark->testAttribute(Qt::WA_SetCursor));
    }
  }

  void LinkHoverAndClick() {
    TAboutBox Box;
    Box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Box));
    auto* Comments = Box.findChild<QWidget*>(QStringLiteral("Comments"));
    auto* Logo = Box.findChild<QWidget*>(QStringLiteral("Image1"));
    QCOMPARE(TextColour(Comments), QColor(255, 255, 255));
    for (int Pass = 0; Pass < 2; ++Pass) {
      Hover(Comments, true);
      QCOMPARE(TextColour(Comments), QColor(0, 0, 255));
      QCOMPARE(Comments->cursor().shape(), Qt::PointingHandCursor);
      Hover(Comments, false);
      QCOMPARE(TextColour(Comments), QColor(255, 255, 255));
      QVERIFY(!Comments->testAttribute(Qt::WA_SetCursor));

      Hover(Logo, true);
      QCOMPARE(Logo->cursor().shape(), Qt::PointingHandCursor);
      Hover(Logo, false);
      QVERIFY(!Logo->testAttribute(Qt::WA_SetCursor));
    }

    FCatcher.Opened.clear();
    QTest::mouseClick(Comments, Qt::LeftButton);
    // Through the golden frame, which lies over the logo, to the logo.
    auto* Panel = Box.findChild<QWidget*>(QStringLiteral("Panel1"));
    QTest::mouseClick(Box.windowHandle(), Qt::LeftButton, {}, Panel->mapTo(&Box, QPoint(143, 147)));
    const QUrl Address(QString::fromUtf8(SWebAddress));
    QCOMPARE(FCatcher.Opened, (QList<QUrl>{Address, Address}));
    QVERIFY(Box.isVisible());

    // The frame's margin outside the logo opens nothing.
    QTest::mouseClick(Box.windowHandle(), Qt::LeftButton, {}, Panel->mapTo(&Box, QPoint(62, 86)));
    QCOMPARE(FCatcher.Opened.size(), 2);
  }

  // Escape does nothing; a close request from the window manager (its
  // close button, system menu and Alt+F4 all send one) ends the showing.
  void EscapeLeavesTheBoxOpen() {
    TAboutBox Box;
    bool OpenAfterEscape = false;
    OnNextModal([&](QWidget* Modal) {
      QTest::keyClick(Modal, Qt::Key_Escape);
      OpenAfterEscape = Modal->isVisible();
      Modal->windowHandle()->close();
    });
    QCOMPARE(Box.exec(), int(QDialog::Rejected));
    QVERIFY(OpenAfterEscape);
    QVERIFY(!Box.isVisible());
  }

  // The box hides under the pointer, so the window system sends no exit for
  // the control the pointer was on. Closed six times, by a click on the
  // hovered mark or by Alt+F4 (a close request) with the pointer on a
  // control, the box comes back as at its first showing: the mark at rest,
  // the link white, the default cursors.
  void HoverEndsWhenTheBoxCloses_data() {
    QTest::addColumn<QString>("Hovered");
    QTest::addColumn<bool>("ByMark");  // else by a close request
    QTest::newRow("check mark, clicked") << QStringLiteral("image3") << true;
    QTest::newRow("check mark, Alt+F4") << QStringLiteral("image3") << false;
    QTest::newRow("link, Alt+F4") << QStringLiteral("Comments") << false;
    QTest::newRow("logo, Alt+F4") << QStringLiteral("Image1") << false;
  }

  void HoverEndsWhenTheBoxCloses() {
    QFETCH(QString, Hovered);
    QFETCH(bool, ByMark);
    TAboutBox Box;
    auto* Mark = Box.findChild<QWidget*>(QStringLiteral("image3"));
    auto* Link = Box.findChild<QWidget*>(QStringLiteral("Comments"));
    auto* Logo = Box.findChild<QWidget*>(QStringLiteral("Image1"));
    auto* Control = Box.findChild<QWidget*>(Hovered);
    // What the pointer leaves behind, as a text to compare.
    auto State = [&] {
      QStringList Cursors;
      for (QWidget* Hot : {Mark, Link, Logo})
        if (Hot->testAttribute(Qt::WA_SetCursor)) Cursors << Hot->objectName();
      return QStringLiteral("mark at %1,%2, link %3, own cursors: %4")
          .arg(Mark->x())
          .arg(Mark->y())
          .arg(TextColour(Link).name(), Cursors.join(QLatin1Char(' ')));
    };
    const QString AtRest = QStringLiteral("mark at 128,233, link #ffffff, own cursors: ");
    for (int Showing = 1; Showing <= 6; ++Showing) {
      bool Hot = false;
      QString Opened;
      OnNextModal([&](QWidget*) {
        Opened = State();
        Hover(Control, true);
        Hot = State() != AtRest;  // the hover took effect
        if (ByMark)
          QTest::mouseClick(Mark, Qt::LeftButton);
        else
          Box.windowHandle()->close();
      });
      QCOMPARE(Box.exec(), int(QDialog::Rejected));
      const QString Showings = QString::number(Showing) + QStringLiteral(" showings: ");
      QCOMPARE(Showings + Opened, Showings + AtRest);
      QVERIFY(Hot);
      QCOMPARE(Showings + State(), Showings + AtRest);
      // An exit that the window system sends late changes nothing.
      Hover(Control, false);
      QCOMPARE(Showings + State(), Showings + AtRest);
    }
  }

  // Shown three times, the box opens at the same place, its client area
  // centred on the screen. A window manager reports the frame after the
  // first showing, and the frame must not push the later ones down; the
  // offscreen platform knows its frame from the start, so this is seen under
  // xvfb-window-manager.sh.
  void OpensAtTheSamePlaceEachTime() {
    TAboutBox Box;
    QList<QRect> Places;
    for (int Showing = 0; Showing < 3; ++Showing) {
      OnNextModal([&](QWidget* Modal) {
        Places << Modal->geometry();
        Modal->windowHandle()->close();
      });
      Box.exec();
    }
    QCOMPARE(Places.size(), 3);
    QCOMPARE(Places[2], Places[0]);
    const QPoint Centre = Box.screen()->availableGeometry().center();
    QVERIFY2((Places[0].center() - Centre).manhattanLength() <= 1,
             qPrintable(QStringLiteral("client area at %1,%2").arg(Places[0].x()).arg(Places[0].y())));
  }

  void CloseMarkClosesAndBoxComesBackCentred() {
    TAboutBox Box;
    for (int Showing = 0; Showing < 2; ++Showing) {
      Box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&Box));
      const QPoint Centre = Box.screen()->availableGeometry().center();
      QVERIFY2((Box.geometry().center() - Centre).manhattanLength() <= 4,
               qPrintable(QStringLiteral("centre %1,%2 of %3,%4").arg(Box.geometry().center().x()).arg(Box.geometry().center().y()).arg(Centre.x()).arg(Centre.y())));
      auto* Mark = Box.findChild<QWidget*>(QStringLiteral("image3"));
      QCOMPARE(Mark->pos(), QPoint(128, 233));
      QTest::mouseClick(Mark, Qt::LeftButton);
      QVERIFY(!Box.isVisible());
      QCOMPARE(Box.result(), int(QDialog::Rejected));
      Box.move(5, 5);
    }
  }
};

int RunAboutBoxTests(int argc, char** argv) {
  TAboutBoxTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "AboutTest.moc"
