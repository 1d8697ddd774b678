/*
 * Turns Qt's mouse events into the label's signals and still hands each event to QLabel. FEntered
 * pairs entries with exits, and FPressed carries a left press over to its release.
 */
#include "ui/HotLabel.h"

#include <QMouseEvent>
#include <QPixmap>

namespace norvane::ui {

THotLabel::THotLabel(QWidget* Parent) : QLabel(Parent) {
  setMouseTracking(true);  // movement without a pressed button reports too
}

void THotLabel::mouseMoveEvent(QMouseEvent* Event) {
  emit MouseMove();
  QLabel::mouseMoveEvent(Event);
}

void THotLabel::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) FPressed = true;
  QLabel::mousePressEvent(Event);
}

void THotLabel::mouseReleaseEvent(QMouseEvent* Event) {
  // Qt keeps sending the mouse to the label while a button is held, so the release may land
  // outside it, which is no click.
  const bool Clicked = FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
  if (Event->button() == Qt::LeftButton) FPressed = false;
  QLabel::mouseReleaseEvent(Event);
  if (Clicked) emit Click();
}

void THotLabel::enterEvent(QEnterEvent* Event) {
  if (!FEntered) {
    FEntered = true;
    emit MouseEnter();
  }
  QLabel::enterEvent(Event);
}

void THotLabel::leaveEvent(QEvent* Event) {
  Leave();  // a late exit after EndHover reports nothing
  QLabel::leaveEvent(Event);
}

void THotLabel::EndHover() {
  FPressed = false;
  Leave();
}

void THotLabel::Leave() {
  if (!FEntered) return;
  // Cleared before the signal, so a slot that calls EndHover does not cause a second MouseLeave.
  FEntered = false;
  emit MouseLeave();
}

TPicture::TPicture(QWidget* Parent, const QString& Resource, bool Stretch) : THotLabel(Parent) {
  setPixmap(QPixmap(Resource));
  setScaledContents(Stretch);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace norvane::ui
