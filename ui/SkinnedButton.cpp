#include "ui/SkinnedButton.h"

namespace norvane::ui {

const QColor TSkinnedButton::kTextColour(186, 186, 186);
const QColor TSkinnedButton::kHotTextColour(196, 181, 80);

namespace {

constexpr int kFadeMilliseconds = 200;

int Blend(int From, int To, int Step) { return From + (To - From) * Step / TSkinnedButton::kFadeSteps; }

}  // namespace

TSkinnedButton::TSkinnedButton(const QString& Caption, QWidget* Parent)
    : QPushButton(Caption, Parent), FFade(kFadeMilliseconds, this) {
  FFade.setFrameRange(0, kFadeSteps);
  FFade.setEasingCurve(QEasingCurve::Linear);
  FFade.setUpdateInterval(kFadeMilliseconds / kFadeSteps);
  connect(&FFade, &QTimeLine::frameChanged, this, &TSkinnedButton::ShowStep);
  ShowStep(0);
}

void TSkinnedButton::enterEvent(QEnterEvent* Event) {
  FFade.setDirection(QTimeLine::Forward);
  if (FFade.state() != QTimeLine::Running) FFade.resume();
  QPushButton::enterEvent(Event);
}

void TSkinnedButton::leaveEvent(QEvent* Event) {
  FFade.setDirection(QTimeLine::Backward);
  if (FFade.state() != QTimeLine::Running) FFade.resume();
  QPushButton::leaveEvent(Event);
}

void TSkinnedButton::ShowStep(int Step) {
  FTextColour = QColor(Blend(kTextColour.red(), kHotTextColour.red(), Step),
                       Blend(kTextColour.green(), kHotTextColour.green(), Step),
                       Blend(kTextColour.blue(), kHotTextColour.blue(), Step));
  // A sheet of the button's own outranks the skin's colour rules. It names
  // the button's kind: a bare rule would colour the button's tooltip too,
  // which Qt styles as the button's child.
  setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(FTextColour.name()));
}

}  // namespace norvane::ui
