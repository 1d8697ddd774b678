#pragma once
// Helpers of the app tests: a scratch folder, scripted dialogs, a fixed clock,
// real archives made with Info-ZIP's zip, and small file helpers.

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/MainForm.h"

// Built with ThreadSanitizer, which holds a signal back until the thread it
// comes to calls into the system library: a lease that this process must
// give up for itself (SIGIO) is then given up only when the system tires of
// waiting (45 s), and gigabytes take minutes to read.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// A fresh folder under the system's temporary folder, removed with everything
// in it (immutable flags included) when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// A dialog that answers from a queue: each answer is a file name, or
// std::nullopt-like Cancel for a cancelled dialog. Counts its showings.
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
  void ShowError(const std::string& Caption, const std::string& Text) override {
    Shown.push_back(Caption + "|" + Text);
  }
  std::vector<std::string> Shown;
};

class TFixedClock : public IClock {
 public:
  explicit TFixedClock(std::tm Time) : FTime(Time) {}
  std::tm Now() override { return FTime; }

 private:
  std::tm FTime;
};

std::tm LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second);

// A form with scripted surroundings, created as the window would create it.
struct TFormRig {
  TScriptedDialog Dialog;
  TRecordingMessageBox MessageBox;
  TFixedClock Clock{LocalTime(2026, 12, 15, 14, 30, 5)};
  TMainForm Form{nullptr, Dialog, Dialog, MessageBox, &Clock};
  TFormRig() { Form.FormCreate(); }
  // Runs "Open..." on FileName; returns the failure's message, or "" when it finished.
  std::string Open(const std::string& FileName);
};

std::string ReadFileBytes(const std::string& FileName);
// The lines of Text, each ended by a line break (a last one without is dropped).
std::vector<std::string> SplitLines(const std::string& Text);
// A report's lines with the times of its first and last line taken out, for
// comparing runs made at different moments.
std::vector<std::string> Untimed(std::vector<std::string> Lines);
void WriteFileBytes(const std::string& FileName, const std::string& Bytes);
bool FileExists(const std::string& FileName);
// Runs a shell command; returns its standard output, and its exit status in Status.
std::string Shell(const std::string& Command, int* Status = nullptr);
std::string Quote(const std::string& Text);

// A damaged self-extracting archive made with real tools: the unzipsfx stub,
// then a zip of the given files (made with `zip` in Folder), cut short inside
// the last entry's data, so its central directory is gone and that entry is
// damaged. Returns the archive's name; Names receives the entries in order.
std::string MakeDamagedSfx(const TTempDir& Folder, std::vector<std::string>& Names);

// The 20 fixed report lines around the entry lines, for a run at the rig's clock.
std::vector<std::string> ExpectedReport(const std::string& Input, const std::vector<std::string>& EntryLines,
                                        int EntriesOK);
