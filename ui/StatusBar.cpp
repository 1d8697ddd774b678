/*
 * Paints the message itself and keeps the tooltip in step with it. Both rely on ShownText, whose
 * result depends on the message, the width and the font, so a change of any of these leads to
 * UpdateHint.
 */
#include "ui/StatusBar.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>

namespace norvane::ui {

TStatusBar::TStatusBar(QWidget* Parent) : QStatusBar(Parent) {
  connect(this, &QStatusBar::messageChanged, this, &TStatusBar::UpdateHint);
}

// Leaves 6 pixels on the left and 12 on the right: a bar 300 wide gives the text 282.
QRect TStatusBar::TextRect() const { return QRect(6, 0, width() - 18, height()); }

QString TStatusBar::ShownText() const {
  return fontMetrics().elidedText(currentMessage(), Qt::ElideMiddle, TextRect().width());
}

void TStatusBar::paintEvent(QPaintEvent*) {
  // As QStatusBar paints itself, with the text elided.
  QPainter Painter(this);
  QStyleOption Option;
  Option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_PanelStatusBar, &Option, &Painter, this);
  Painter.setPen(palette().windowText().color());
  Painter.drawText(TextRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

void TStatusBar::resizeEvent(QResizeEvent* Event) {
  QStatusBar::resizeEvent(Event);
  UpdateHint();
}

void TStatusBar::changeEvent(QEvent* Event) {
  QStatusBar::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) UpdateHint();
}

void TStatusBar::UpdateHint() {
  const QString Whole = currentMessage();
  // Equal texts mean nothing was cut; the empty string then removes an earlier tooltip.
  setToolTip(ShownText() == Whole ? QString() : Whole);
}

}  // namespace norvane::ui
