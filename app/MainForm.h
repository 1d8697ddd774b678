#pragma once
// The main form without its toolkit: the report log, the status line, the two
// entry counters and the commands "Open..." (the fix run), "Save Log..." and
// "Clear". A window draws the log and the status from the change events and
// forwards its button clicks here; the command-line program calls the fix
// run and the log's saving directly. Every command runs to its end on the
// caller's thread; every event is called on that thread.
//
// Failures leave the commands as exceptions carrying the user's message
// (show them with ErrorBoxText from "app/Application.h"; EAbort, a run
// stopped by Interrupt, is not to be shown); whatever the command changed
// before (log lines, status text, counters) stays as it was.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BackgroundTask.h"
#include "app/Dialogs.h"
#include "app/EntryNames.h"
#include "app/LogLines.h"
#include "app/RunOptions.h"
#include "base/Component.h"

class TAtomicFileStream;
class TFileStream;
class TCustomMemoryStream;
class TdcFileInfo;
class TMendora;
class TPartialRun;
struct TEntryReport;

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

  // Engine events of the current run: all of them, and those of intact
  // entries. (Wider than the window's 32-bit counters, which a file of
  // 8 GiB could make overflow; the same values below that.)
  int64_t EntriesOK() const { return FEntriesOK; }
  int64_t EntriesReported() const { return FEntriesReported; }

  // Options of the next fix runs; the window keeps the defaults.
  TFixOptions Options;
  // Each entry of the current run, right after its log line.
  TOnEntryEvent OnEntryJudged;
  TOnRunProgressEvent OnProgress;
  // Called when the new archive is complete and about to take its name,
  // after the header and the entry lines: what it throws ends the run as a
  // failure there, and the earlier archive stays as it was.
  TNotifyEvent OnBeforeCommit;
  // Called once in a run whose partial recovery reached one of its bounds,
  // with a sentence saying which.
  std::function<void(TObject* Sender, const std::string& Text)> OnPartialLimit;
  // The facts of the last fix run, as far as it came.
  const TRunFacts& LastRun() const { return FLastRun; }

  // Writes the introductory text, then the status "Norvane Ready".
  void FormCreate(TObject* Sender = nullptr);
  // Appends the nine introductory lines after whatever the log holds.
  void SetInfoText();
  // The engine's OnFileFound handler: counts the event and appends its line.
  void FileFound(TObject* Sender, const std::string& Filename, bool FileInfoIsOK);

  // "Open...": shows the open dialog and, unless it is cancelled, runs Fix
  // on the chosen file.
  void sbtbtn1Click(TObject* Sender = nullptr);
  // The fix run on InputName, a full path (with Options.ReadStreams also "-"
  // for standard input). The log is replaced by the report (19 lines plus
  // one per entry) and the rebuilt archive takes its name beside the input
  // (or Options.OutputName); the status ends "Process finished!", or stays
  // "Running..." when a failure ends the run. A failed or interrupted run
  // leaves an earlier archive of that name as it was and no temporary file.
  // Throws EFOpenError, EFCreateError, EOutOfMemory, EStreamError/EReadError,
  // EAbort or the engine's Exception; the engine, the input image and the
  // output file are released and closed on every path.
  void Fix(const std::string& InputName);
  // Stops the fix run under way at its next step (with EAbort), or the next
  // one to start if none is. Async-signal-safe: for handlers of signals that
  // end the program.
  static void Interrupt();

  // "Save Log...": with fewer than 2 lines shows the empty-log message box;
  // otherwise asks the save dialog and runs SaveLog on the chosen name.
  void sbtbtn2Click(TObject* Sender = nullptr);
  // Writes the log to FileName (TLogLines::SaveToFile), then the status
  // "Log saved as: <name>".
  void SaveLog(const std::string& FileName);
  // "Clear": empties the log, writes the introductory text, status "Norvane
  // Ready". The counters stay.
  void sbtbtn3Click(TObject* Sender = nullptr);

  // The file's MD5 digest, 32 uppercase hexadecimal digits. Throws EFOpenError.
  std::string MD5(const std::string& FileName);

  // The file-information component (owned by the form).
  TdcFileInfo* Finfo1() const { return FFinfo1; }

 private:
  class TInput;
  // The new archive as the engine left it, and its digest taken from there.
  struct TWrittenOutput {
    explicit TWrittenOutput(TFileStream& Output);
    ~TWrittenOutput();
    TWrittenOutput(const TWrittenOutput&) = delete;
    TWrittenOutput& operator=(const TWrittenOutput&) = delete;
    bool IsFile(const struct stat& Now) const;  // the same file, unchanged
    struct stat Facts {};
    int64_t Size = 0;
    int Reading = -1;  // the file opened again for reading only
    std::atomic<int64_t> Hashed{0};
    TBackgroundTask<std::string>* Digest = nullptr;  // null: none taken ahead
  };
  void SetStatusText(const std::string& Text);
  void Run(const std::string& InputName);
  void RunOverlapped(TInput& Input, const std::string& FixedName);
  void RunLoaded(const std::string& InputName, const std::string& FixedName);
  std::unique_ptr<TMendora> NewEngine();
  // Options.PartialFolder's recovery over Image, until the guard goes.
  struct TPartialGuard {
    TMainForm& Form;
    ~TPartialGuard();
  };
  [[nodiscard]] TPartialGuard BeginPartial(TCustomMemoryStream& Image);
  void EntryJudged(const TEntryReport& Report);
  void CheckInterrupted();
  std::unique_ptr<TAtomicFileStream> CreateOutput(const std::string& InputName, const std::string& FixedName);
  void Commit(TAtomicFileStream& Output);
  std::string AwaitDigest(TBackgroundTask<std::string>& Digest, TRunPhase Phase, const std::atomic<int64_t>& Done,
                          int64_t Total);
  void WriteInputLines(const std::string& InputMD5, int64_t InputSize, const std::string& FixedName);
  // The clock's reading as the report shows it; Taken keeps the reading.
  std::string DateTimeText(std::tm& Taken);
  // Lines 10 to 19; Written, when given, offers the digest already taken.
  void WriteClosingLines(const std::string& FixedName, int64_t OutputSize, TWrittenOutput* Written);

  IOpenDialog& FOpenDialog;
  ISaveDialog& FSaveDialog;
  IMessageBox& FMessageBox;
  IClock* FClock;
  TSystemClock FSystemClock;
  TLogLines FLog;
  std::string FStatusText;
  TdcFileInfo* FFinfo1;
  int64_t FEntriesOK = 0;
  int64_t FEntriesReported = 0;
  TRunFacts FLastRun;
  TNameBudget FNames;
  std::unique_ptr<TPartialRun> FPartial;  // during a run with Options.PartialFolder

  // Entry lines wait here while the header before them is not written (the
  // input's digest is being taken), up to a bounded amount; then
  // FOnHeldFull writes the header, which lets them out.
  bool FHolding = false;
  std::vector<std::string> FHeldLines;
  size_t FHeldBytes = 0;
  std::function<void()> FOnHeldFull;
};
