#pragma once
// What the main form asks of its surroundings. A window implements these with
// its dialogs and message boxes, the command-line program with its arguments
// and standard error, and tests with scripted answers, so the form itself
// never needs a display.

#include <ctime>
#include <string>

// The open dialog "Open Archive". Execute returns false when the user cancels;
// otherwise true with the chosen file's name, a full path, which need not
// exist (a name typed into the dialog).
class IOpenDialog {
 public:
  virtual ~IOpenDialog() = default;
  virtual bool Execute(std::string& FileName) = 0;
};

// The save dialog "Save Log as". As IOpenDialog; the name is used exactly as
// returned, with no extension added.
class ISaveDialog {
 public:
  virtual ~ISaveDialog() = default;
  virtual bool Execute(std::string& FileName) = 0;
};

// A modal message box of the error kind: error icon, one OK button. Returns
// when the user has closed it.
class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual void ShowError(const std::string& Caption, const std::string& Text) = 0;
};

// The current local date and time, broken down (tm_year, tm_mon, tm_mday,
// tm_hour, tm_min, tm_sec are read).
class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::tm Now() = 0;
};

// The system's local time.
class TSystemClock : public IClock {
 public:
  std::tm Now() override;
};
