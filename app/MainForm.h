#pragma once
// The main form without its toolkit: the report log, the status line, the two
// entry counters and the commands "Open..." (the fix run), "Save Log..." and
// "Clear". A window draws the log and the status from the change events and
// forwards its button clicks here; the command-line program drives the same
// object. Every command runs to its end on the caller's thread.
//
// Failures leave the commands as exceptions carrying the user's message
// (show them with ErrorBoxText from "app/Application.h"); whatever the
// command changed before (log lines, status text, counters) stays as it was.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/LogLines.h"
#include "app/RunOptions.h"
#include "base/Component.h"

class TdcFileInfo;
class TMappedFileStream;
class TMendora;

class TMainForm : public TComponent {
 public:
  // The dialogs, the message box and the clock must outlive the form. Clock
  // may be null for the system's local time.
  TMainForm(TComponent* Owner, IOpenDialog& OpenDialog, ISaveDialog& SaveDialog, IMessageBox& MessageBox,
            IClock* Clock = nullptr);
  ~TMainForm() override;

  // The log (the memo's lines) and its change notification: mmo1().OnChange.
  TLogLines& mmo1() { return FLog; }
  const TLogLines& mmo1() const { return FLog; }

  // The status line's one text, and the event called after every change.
  const std::string& StatusText() const { return FStatusText; }
  TNotifyEvent OnStatusChange;

  // Engine events of the current run: all of them, and those of intact entries.
  int32_t EntriesOK() const { return FEntriesOK; }
  int32_t EntriesReported() const { return FEntriesReported; }

  // Options of the next fix runs; the window keeps the defaults.
  TFixOptions Options;
  // Each verdict of the current run with its reason, after its log line.
  TOnEntryJudgedEvent OnEntryJudged;
  TOnRunProgressEvent OnProgress;
  // The facts of the last fix run, as far as it came.
  const TRunFacts& LastRun() const { return FLastRun; }

  // Writes the introductory text, then the status "Norvane Ready".
  void FormCreate(TObject* Sender = nullptr);
  // Appends the nine introductory lines after whatever the log holds.
  void SetInfoText();
  // The engine's OnFileFound handler: counts the event and appends its line.
  void FileFound(TObject* Sender, const std::string& Filename, bool FileInfoIsOK);

  // "Open...": the fix run. Nothing changes when the open dialog is cancelled.
  // Otherwise the log is replaced by the report (19 lines plus one per entry)
  // and the rebuilt archive is written beside the input; the status ends
  // "Process finished!", or stays "Running..." when a failure ends the run.
  // Throws EFOpenError, EFCreateError, EOutOfMemory, EStreamError/EReadError
  // or the engine's Exception; the engine, the input image and the output
  // file are released and closed on every path.
  void sbtbtn1Click(TObject* Sender = nullptr);
  // "Save Log...": with fewer than 2 lines shows the empty-log message box;
  // otherwise asks the save dialog and writes the log there (TLogLines::
  // SaveToFile), then the status "Log saved as: <name>".
  void sbtbtn2Click(TObject* Sender = nullptr);
  // "Clear": empties the log, writes the introductory text, status "Norvane
  // Ready". The counters stay.
  void sbtbtn3Click(TObject* Sender = nullptr);

  // The file's MD5 digest, 32 uppercase hexadecimal digits. Throws EFOpenError.
  std::string MD5(const std::string& FileName);

  // The file-information component (owned by the form).
  TdcFileInfo* Finfo1() const { return FFinfo1; }

 private:
  void SetStatusText(const std::string& Text);
  void Run(const std::string& InputName);
  void RunMapped(const std::string& InputName, const std::string& FixedName, TMappedFileStream& Image);
  void RunLoaded(const std::string& InputName, const std::string& FixedName);
  TMendora* NewEngine();
  std::string AwaitDigest(std::future<std::string>& Digest, TRunPhase Phase, const std::atomic<int64_t>& Done,
                          int64_t Total);
  void WriteInputLines(const std::string& InputMD5, int64_t InputSize, const std::string& FixedName);
  // The clock's reading as the report shows it; Taken keeps the reading.
  std::string DateTimeText(std::tm& Taken);
  void WriteClosingLines(const std::string& FixedName, const std::function<std::string()>& OutputMD5);

  IOpenDialog& FOpenDialog;
  ISaveDialog& FSaveDialog;
  IMessageBox& FMessageBox;
  IClock* FClock;
  TSystemClock FSystemClock;
  TLogLines FLog;
  std::string FStatusText;
  TdcFileInfo* FFinfo1;
  int32_t FEntriesOK = 0;
  int32_t FEntriesReported = 0;
  TRunFacts FLastRun;
  std::vector<std::string>* FHeldEntryLines = nullptr;  // entry lines wait here while set
};
