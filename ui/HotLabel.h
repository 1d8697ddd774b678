#pragma once
// A label that reports the pointer to its window: movement over it, entry,
// exit and clicks, and carries a hint (a web address, say) that is never
// shown as a tooltip. Entries and exits come in pairs, one exit for each
// entry. TPicture is the same for a picture.

#include <QLabel>

namespace norvane::ui {

class THotLabel : public QLabel {
  Q_OBJECT

 public:
  explicit THotLabel(QWidget* Parent);

  const QString& Hint() const { return FHint; }
  void SetHint(const QString& Hint) { FHint = Hint; }

  // Takes the pointer as gone: MouseLeave when it was over the control, and
  // a pending press is forgotten. A window that hides under the pointer gets
  // no exit from the window system, so it calls this when it hides.
  void EndHover();

 signals:
  void MouseMove();
  void MouseEnter();
  void MouseLeave();
  // A press and a release of the left button, both over the control.
  void Click();

 protected:
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

 private:
  void Leave();

  QString FHint;
  bool FPressed = false;
  bool FEntered = false;
};

// A picture drawn at its own size from the top-left corner and clipped to
// the control, or stretched to fill it; PNG pictures blend by their alpha.
class TPicture : public THotLabel {
  Q_OBJECT

 public:
  TPicture(QWidget* Parent, const QString& Resource, bool Stretch);
};

}  // namespace norvane::ui
