#pragma once
// A push button in the skin's BUTTON section whose text colour fades to the
// hot colour in 20 steps while the pointer is over it, and back when it
// leaves. Only the text colour is its own; everything else is the skin's.

#include <QColor>
#include <QPushButton>
#include <QTimeLine>

namespace norvane::ui {

class TSkinnedButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kFadeSteps = 20;
  static const QColor kTextColour;
  static const QColor kHotTextColour;

  TSkinnedButton(const QString& Caption, QWidget* Parent);

  // The colour the text is drawn in now.
  const QColor& TextColour() const { return FTextColour; }

 protected:
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

 private:
  void ShowStep(int Step);

  QTimeLine FFade;
  QColor FTextColour;
};

}  // namespace norvane::ui
