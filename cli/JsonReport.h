#pragma once
// nrv-fix --json: each run as one JSON object on one line (JSON Lines), with
// the facts of the run and every entry found, its verdict and the reason.
// The entries are written as the run finds them, never held: first the
// run's names and start time, then "entries", then what the run learnt by
// its end.
//
// Names are bytes: a name that is valid UTF-8 is a JSON string as it is; any
// other is written with U+FFFD for its bad bytes and gets a second member,
// "<key>_hex", holding its bytes in hexadecimal. An entry whose name failed
// a check has both, whatever its bytes. Sizes, digests and the end time the
// run did not reach are null.

#include <optional>
#include <string>

#include "app/MainForm.h"
#include "cli/ConsoleOut.h"

namespace norvane::cli {

class TJsonReport {
 public:
  // Takes Form's OnEntryJudged; Form and Out must outlive the report.
  TJsonReport(TMainForm& Form, TConsoleOut& Out);

  void BeginRun();
  // Ends the run's object and its line. Failure is the message of the
  // failure that ended the run, or nullopt when it finished.
  void EndRun(const std::optional<std::string>& Failure);

 private:
  void WriteHead();

  TMainForm& FForm;
  TConsoleOut& FOut;
  bool FHeadWritten = false;
  bool FAnyEntry = false;
  std::string FEntry;  // one entry's text, its room kept from one to the next
};

}  // namespace norvane::cli
