#pragma once
// Stand-ins for what the main form talks through: dialogs that answer from
// a script, a message box that records, a clock that stands still.

#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/Dialogs.h"

// A dialog that answers from a queue: each answer is a file name, or Cancel
// for a cancelled dialog. Counts its showings; shown with no answer left, it
// throws std::logic_error (a test that did not expect the dialog).
class TScriptedDialog : public IOpenDialog, public ISaveDialog {
 public:
  static constexpr const char* Cancel = "\x01" "cancel";
  void Answer(const std::string& FileName) { FAnswers.push_back(FileName); }
  bool Execute(std::string& FileName) override;
  int Shown = 0;

 private:
  std::deque<std::string> FAnswers;
};

class TRecordingMessageBox : public IMessageBox {
 public:
  void ShowError(const std::string& Caption, const std::string& Text) override { Shown.emplace_back(Caption, Text); }
  std::vector<std::pair<std::string, std::string>> Shown;  // caption, text
};

class TFixedClock : public IClock {
 public:
  explicit TFixedClock(std::tm Time) : FTime(Time) {}
  std::tm Now() override { return FTime; }

 private:
  std::tm FTime;
};

// A local time with its weekday and day of the year filled in.
std::tm LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second);
