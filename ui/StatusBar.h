#pragma once
// The status line: one text across the whole bar. A text too long for the
// bar is drawn elided in the middle ("Log saved as: /home/...s/log.txt"), and
// the whole text is then the bar's tooltip; a text that fits has none.
// currentMessage() is always the whole text.

#include <QStatusBar>

namespace norvane::ui {

class TStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* Parent);

  // The text as the bar draws it.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  // Where the text goes: where QStatusBar draws it in a bar without widgets
  // or size grip.
  QRect TextRect() const;
  void UpdateHint();
};

}  // namespace norvane::ui
