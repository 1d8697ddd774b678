#pragma once
// The main window Form1: a bar of five command buttons, the log view and the
// status line, all at fixed places in a window of fixed size. It shows and
// forwards; the log, the status text and every command's behaviour live in
// TMainForm ("app/MainForm.h"). No exception leaves a command: each one ends
// in the default error box (the application title as its caption).

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/MainForm.h"

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TAboutBox;
namespace norvane::ui {
class TFileDialog;
class TMessageBox;
}  // namespace norvane::ui

// What the window talks through; a null entry means the window's own (Qt's
// file dialogs, a critical message box, the system clock). Given ones must
// outlive the window.
struct TForm1Services {
  IOpenDialog* OpenDialog = nullptr;
  ISaveDialog* SaveDialog = nullptr;
  IMessageBox* MessageBox = nullptr;
  IClock* Clock = nullptr;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  using TServices = TForm1Services;

  explicit TForm1(const TServices& Services = TServices());
  ~TForm1() override;

  // The about box that "About..." shows; created after this window and
  // living as long as it. Null leaves "About..." without effect.
  void SetAboutBox(TAboutBox* AboutBox) { FAboutBox = AboutBox; }

  TMainForm& Form() { return *FForm; }

  // Runs the fix on FileName (a full path, any bytes) as "Open..." runs it
  // on a pick, once the window is first on screen: the desktop's "Open
  // with". The open dialog offers FileName from then on, as after a pick,
  // and the window is as after that command: the report and "Process
  // finished!", or the error box. Call it before the window is first shown.
  void OpenWhenShown(const std::string& FileName);

  // Runs one command; a failure it raises is shown in the default error box
  // and stops here, so the event loop goes on and the window stays usable.
  void RunCommand(const std::function<void()>& Command);

 public slots:
  void sbtbtn1Click();
  void sbtbtn2Click();
  void sbtbtn3Click();
  void sbtbtn4Click();
  void sbtbtn5Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void OnLogChange(TLogChange Change, const std::string& Line);
  void ShowPendingLines();
  void RepaintDuringRun();

  QFrame* spnl1;
  QFrame* spnl2;
  norvane::ui::TFileDialog* dlgOpen1;
  QStatusBar* stsbr1;
  QPushButton* sbtbtn1;
  QPushButton* sbtbtn2;
  QPushButton* sbtbtn3;
  QPushButton* sbtbtn4;
  QPushButton* sbtbtn5;
  norvane::ui::TFileDialog* dlgSave1;
  QPlainTextEdit* mmo1;

  // Lines appended since the view last caught up. A command runs to its end
  // before the event loop goes on, so the view takes them in batches, not
  // one by one: during a run at each repaint and every few thousand lines,
  // when the command ends, and before a message box shows.
  QStringList FPendingLines;
  // Since the window last repainted during the current command; invalid
  // until it first does (at a run's first progress call).
  QElapsedTimer FSinceRepaint;

  std::unique_ptr<norvane::ui::TMessageBox> FOwnMessageBox;
  IMessageBox* FMessageBox;
  std::unique_ptr<TMainForm> FForm;
  TAboutBox* FAboutBox = nullptr;
  bool FCentred = false;
  std::optional<std::string> FOpenWhenShown;
};
