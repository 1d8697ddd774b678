#pragma once
// Scripted stand-ins for the window's dialogs and message box, and a tiny
// writer of stored ZIP archives, for the window tests.

#include <QByteArray>
#include <QString>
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
