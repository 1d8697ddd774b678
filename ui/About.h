#pragma once
// The about box AboutBox: the program's name and version, a one-line
// description, the maker's notice, the web address as a link and as a framed
// logo, and a check mark that closes it. Created hidden at start-up, shown
// modally by "About...", its client area centred on the screen at each
// showing, so that it opens at the same place every time, whether or not a
// window manager frames it.

#include <QDialog>

class QFrame;
class QLabel;
namespace norvane::ui {
class THotLabel;
class TPicture;
}  // namespace norvane::ui

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* Parent = nullptr);

 public slots:
  void CommentsMouseMove();
  void CommentsMouseLeave();
  void CommentsClick();
  void Image1MouseMove();
  void Image1MouseLeave();
  void Image1Click();
  void image3MouseEnter();
  void image3MouseLeave();
  void image3Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  // However the box closes, the pointer leaves its controls with it: the
  // check mark back at rest, the link white, the default cursors.
  void hideEvent(QHideEvent* Event) override;
  // The box closes by the check mark, the close button, the system menu or
  // Alt+F4 only; Escape, which would close any other dialog, does nothing.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // Opens the sender's hint with the desktop's default handler, when the
  // sender is a control of the expected kind; the result is ignored.
  template <typename TControl>
  void OpenHint();

  QFrame* Panel1;
  QLabel* Copyright;
  norvane::ui::THotLabel* Comments;
  norvane::ui::TPicture* Image1;
  QLabel* sLabelFX1;
  QLabel* sLabel1;
  norvane::ui::TPicture* image3;
  norvane::ui::TPicture* image4;
};
