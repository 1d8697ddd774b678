#pragma once
// The window's dialogs and message box behind the interfaces that the main
// form talks through. All are Qt's own widgets (never the desktop's native
// dialogs), so the skin draws them too. File names pass between Qt and the
// form as the file system's bytes, names that are not UTF-8 included
// ("ui/ByteNames.h", "ui/UndecodedNames.h").

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>

#include "app/Dialogs.h"

class QFileDialog;
class QWidget;

namespace norvane::ui {

// Settings of one file dialog. Filter is the one filter entry as the user
// reads it; Patterns are the file name patterns that it matches.
struct TFileDialogSettings {
  QString Title;
  QString Filter;
  QStringList Patterns;
  std::string InitialName;  // offered until the first successful pick
  bool Save = false;
};

// A file dialog that remembers the last chosen full path and offers it the
// next time. Its object name is the designer name (dlgOpen1, dlgSave1).
class TFileDialog : public QObject, public IOpenDialog, public ISaveDialog {
  Q_OBJECT

 public:
  TFileDialog(QWidget* Parent, const char* Name, TFileDialogSettings Settings);

  // Shows the dialog modally; false when cancelled. The name is used exactly
  // as chosen or typed: no extension is added and no question is asked
  // before an existing file would be replaced.
  bool Execute(std::string& FileName) override;

  // The name offered next time, as if the user had picked FileName (a full
  // path): the desktop's "Open with" sets it for the file it opens.
  void SetFileName(const std::string& FileName) { FFileName = FileName; }

  // The name offered next time: the last pick, or the initial name.
  const std::string& FileName() const { return FFileName; }
  const TFileDialogSettings& Settings() const { return FSettings; }

  // Builds the dialog as Execute shows it (for Execute and for tests).
  QFileDialog* CreateDialog();

 private:
  QWidget* FParent;
  TFileDialogSettings FSettings;
  std::string FFileName;
};

// The standard dialogs of the main window.
TFileDialogSettings OpenArchiveSettings();
TFileDialogSettings SaveLogSettings();

// A modal critical message box with one OK button, owned by Parent.
class TMessageBox : public IMessageBox {
 public:
  explicit TMessageBox(QWidget* Parent) : FParent(Parent) {}
  void ShowError(const std::string& Caption, const std::string& Text) override;

 private:
  QWidget* FParent;
};

}  // namespace norvane::ui
