#pragma once
// The main form as the tests drive it: scripted surroundings, a damaged
// self-extracting archive, the report such a run writes, and the loop that
// runs a table of cases through both front ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "tests/support/Files.h"
#include "tests/support/TestDoubles.h"

// Built with ThreadSanitizer, which holds a signal back until the thread it
// comes to calls into the system library: a lease that this process must
// give up for itself (SIGIO) is then given up only when the system tires of
// waiting (45 s), and gigabytes take minutes to read.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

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

// The lines of Text, each ended by a line break (a last one without is dropped).
std::vector<std::string> SplitLines(const std::string& Text);
// A report's lines with the times of its first and last line taken out, for
// comparing runs made at different moments.
std::vector<std::string> Untimed(std::vector<std::string> Lines);

// A damaged self-extracting archive: the unzipsfx stub (a real program, with
// whatever bytes it holds, in front of the entries), then an archive of four
// files (written under Folder/src too), one deflated and three stored, cut
// short inside the last entry's data, so its central directory is gone and
// that entry is damaged. Returns the archive's name; Names receives the
// entries in order.
std::string MakeDamagedSfx(const TTempDir& Folder, std::vector<std::string>& Names);

// The 20 fixed report lines around the entry lines, for a run at the rig's clock.
std::vector<std::string> ExpectedReport(const std::string& Input, const std::vector<std::string>& EntryLines,
                                        int EntriesOK);

enum class TFrontEnd { MainForm, NrvFix };

// Runs every case of a failure table through the main form and through
// nrv-fix, each run in a fresh folder with a fresh TState. Skip(Case, Front)
// leaves a run out; Case.Prepare(Dir, State) makes the input and returns its
// name, or "" when this machine cannot (the run is then reported skipped);
// Run(Case, Front, Dir, State, Input) does the rest.
template <class TState, class TCase, size_t N, class FSkip, class FRun>
void RunOnBothFrontEnds(const TCase (&Cases)[N], FSkip Skip, FRun Run) {
  for (const TCase& Case : Cases) {
    for (const TFrontEnd Front : {TFrontEnd::MainForm, TFrontEnd::NrvFix}) {
      SCOPED_TRACE(std::string(Case.What) + (Front == TFrontEnd::MainForm ? " (main form)" : " (nrv-fix)"));
      if (Skip(Case, Front)) continue;
      TTempDir Dir;
      TState State;
      const std::string Input = Case.Prepare(Dir, State);
      if (Input.empty()) {
        std::printf("[ SKIPPED  ] %s: not possible on this machine\n", Case.What);
        continue;
      }
      Run(Case, Front, Dir, State, Input);
    }
  }
}
