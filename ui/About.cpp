#include "ui/About.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QUrl>
#include <initializer_list>

#include "app/ProductSettings.h"
#include "ui/HotLabel.h"
#include "ui/Skin.h"

using namespace norvane::ui;

namespace {

QLabel* CentredLabel(QWidget* Parent, const char* Name, const QString& Text, const QRect& Place) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->setAlignment(Qt::AlignCenter);
  Label->setGeometry(Place);
  return Label;
}

// The text of the link: the address without its scheme prefix.
QString WithoutScheme(const QString& Address) {
  const qsizetype Separator = Address.indexOf(QStringLiteral("://"));
  return Separator < 0 ? Address : Address.mid(Separator + 3);
}

void SetTextColour(QWidget* Control, const QColor& Colour) {
  // A sheet of the control's own, so the application's skin cannot override it.
  Control->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Colour.name()));
}

}  // namespace

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Norvane 1.0"));
  // A dialog frame: fixed size, a close button, no minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(298, 287);
  setFont(FormFont());
  setModal(true);

  const QString Address = QString::fromUtf8(SWebAddress);

  // Created in this order: within one parent a later control lies over an
  // earlier one.
  image3 = new TPicture(this, QStringLiteral(":/pictures/check.png"), false);
  image3->setObjectName(QStringLiteral("image3"));
  image3->setGeometry(128, 233, 48, 48);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(9, 8, 281, 218);

  Copyright = CentredLabel(Panel1, "Copyright", QString::fromUtf8(SPublisherNotice), QRect(3, 34, 273, 13));

  Comments = new THotLabel(Panel1);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setText(WithoutScheme(Address));
  Comments->SetHint(Address);
  Comments->setAlignment(Qt::AlignCenter);
  Comments->setWordWrap(true);
  Comments->setGeometry(3, 69, 273, 13);
  SetTextColour(Comments, QColor(255, 255, 255));

  Image1 = new TPicture(Panel1, QStringLiteral(":/pictures/logo.png"), false);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->SetHint(Address);
  Image1->setGeometry(71, 95, 145, 105);

  sLabelFX1 = CentredLabel(Panel1, "sLabelFX1", QStringLiteral("Norvane 1.0"), QRect(3, 0, 273, 32));
  QFont TitleFont = FormFont();
  TitleFont.setBold(true);
  TitleFont.setPixelSize(19);
  sLabelFX1->setFont(TitleFont);
  auto* Shadow = new QGraphicsDropShadowEffect(sLabelFX1);
  Shadow->setColor(Qt::black);
  Shadow->setOffset(1, 1);
  Shadow->setBlurRadius(4);
  sLabelFX1->setGraphicsEffect(Shadow);

  sLabel1 = CentredLabel(Panel1, "sLabel1", QStringLiteral("Fix corrupted ZIP files"), QRect(3, 53, 273, 13));

  image4 = new TPicture(Panel1, QStringLiteral(":/pictures/frame.png"), true);
  image4->setObjectName(QStringLiteral("image4"));
  image4->setGeometry(59, 83, 168, 128);
  // The frame lies over the logo; the pointer reaches the logo through it.
  image4->setAttribute(Qt::WA_TransparentForMouseEvents);

  connect(Comments, &THotLabel::MouseMove, this, &TAboutBox::CommentsMouseMove);
  connect(Comments, &THotLabel::MouseLeave, this, &TAboutBox::CommentsMouseLeave);
  connect(Comments, &THotLabel::Click, this, &TAboutBox::CommentsClick);
  connect(Image1, &THotLabel::MouseMove, this, &TAboutBox::Image1MouseMove);
  connect(Image1, &THotLabel::MouseLeave, this, &TAboutBox::Image1MouseLeave);
  connect(Image1, &THotLabel::Click, this, &TAboutBox::Image1Click);
  connect(image3, &THotLabel::MouseEnter, this, &TAboutBox::image3MouseEnter);
  connect(image3, &THotLabel::MouseLeave, this, &TAboutBox::image3MouseLeave);
  connect(image3, &THotLabel::Click, this, &TAboutBox::image3Click);
}

void TAboutBox::showEvent(QShowEvent* Event) {
  // move() places the frame's corner once the window manager has reported
  // the frame, but the client area's before that, so the box would open one
  // title bar lower from its second showing on. setGeometry places the
  // client area at every showing.
  if (const QScreen* Screen = screen())
    setGeometry(QRect(Screen->availableGeometry().center() - QPoint(width() / 2, height() / 2), size()));
  QDialog::showEvent(Event);
}

void TAboutBox::hideEvent(QHideEvent* Event) {
  // The box hides under the pointer, so no exit event comes for the control
  // it was on (the check mark after a click on it, the link after Alt+F4).
  for (THotLabel* Control : std::initializer_list<THotLabel*>{Comments, Image1, image3}) Control->EndHover();
  QDialog::hideEvent(Event);
}

void TAboutBox::keyPressEvent(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Cancel)) return;
  QDialog::keyPressEvent(Event);
}

template <typename TControl>
void TAboutBox::OpenHint() {
  const auto* Control = qobject_cast<const TControl*>(sender());
  if (Control == nullptr) return;
  QDesktopServices::openUrl(QUrl(Control->Hint()));
}

void TAboutBox::CommentsMouseMove() {
  Comments->setCursor(Qt::PointingHandCursor);
  SetTextColour(Comments, QColor(0, 0, 255));
}

void TAboutBox::CommentsMouseLeave() {
  Comments->unsetCursor();
  SetTextColour(Comments, QColor(255, 255, 255));
}

void TAboutBox::CommentsClick() { OpenHint<THotLabel>(); }

void TAboutBox::Image1MouseMove() { Image1->setCursor(Qt::PointingHandCursor); }

void TAboutBox::Image1MouseLeave() { Image1->unsetCursor(); }

void TAboutBox::Image1Click() { OpenHint<TPicture>(); }

void TAboutBox::image3MouseEnter() {
  image3->move(image3->pos() + QPoint(2, 2));
  image3->setCursor(Qt::PointingHandCursor);
}

void TAboutBox::image3MouseLeave() {
  image3->move(image3->pos() - QPoint(2, 2));
  image3->unsetCursor();
}

void TAboutBox::image3Click() { reject(); }
