#pragma once
// Scripted stand-ins for the window's dialogs and message box, a tiny writer
// of stored ZIP archives, files named by bytes, for the window tests.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Dialogs.h"

// Answers each Execute with the next scripted name; an empty name cancels.
class TScriptedDialog : public IOpenDialog, public ISaveDialog {
 public:
  std::vector<std::string> Answers;
  int Calls = 0;
  bool Execute(std::string& FileName) override {
    const std::string Answer = Calls < static_cast<int>(Answers.size()) ? Answers[Calls] : std::string();
    ++Calls;
    if (Answer.empty()) return false;
    FileName = Answer;
    return true;
  }
};

class TRecordingMessageBox : public IMessageBox {
 public:
  std::vector<std::pair<std::string, std::string>> Shown;  // caption, text
  void ShowError(const std::string& Caption, const std::string& Text) override { Shown.emplace_back(Caption, Text); }
};

// A ZIP archive of stored entries (local headers, central directory, end
// record), as any archiver writes it.
QByteArray StoredZip(const std::vector<std::pair<std::string, std::string>>& Entries);

// A path's bytes as Qt writes them (UTF-8).
std::string Bytes(const QString& Path);

// Files whose names may be any bytes, which QFile cannot reach.
void WriteFileBytes(const std::string& Path, const QByteArray& Data);
QByteArray ReadFileBytes(const std::string& Path);
bool ExistsOnDisk(const std::string& Path);

class QFileDialog;
class QString;
// Shows Path in a file dialog as if typed: its folder, and its name in the
// name box. QFileDialog::selectFile leaves the box alone while it has the
// focus, which depends on how soon the window manager activates the dialog.
void TypeIntoDialog(QFileDialog* Dialog, const QString& Path);

class QWidget;
// The tooltip on screen, or null.
QWidget* ShownToolTip();

// Runs Action on the next modal window that opens, from the event loop, and
// again every 200 ms while that window stays open.
void OnNextModal(std::function<void(QWidget*)> Action);
