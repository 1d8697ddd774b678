#pragma once
// nrv-fix --json: each run as one JSON object on one line (JSON Lines), with
// the facts of the run and every entry found, its verdict and the reason.
//
// Names are bytes: a name that is valid UTF-8 is a JSON string as it is; any
// other is written with U+FFFD for its bad bytes and gets a second member,
// "<key>_hex", holding its bytes in hexadecimal. Sizes, digests and the end
// time the run did not reach are null.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/MainForm.h"

class TJsonReport {
 public:
  // Takes Form's OnEntryJudged; Form must outlive the report.
  explicit TJsonReport(TMainForm& Form);

  // Forgets the entries of the run before.
  void BeginRun() { FEntries.clear(); }
  // Writes the last run's object and a line break to Out. Failure is the
  // message of the failure that ended it, or nullopt when it finished.
  void WriteRun(std::FILE* Out, const std::optional<std::string>& Failure) const;

 private:
  struct TEntry {
    std::string Name;
    int64_t Offset;
    bool OK, Proved;
    std::optional<std::string> Reason;
  };
  TMainForm& FForm;
  std::vector<TEntry> FEntries;
};
