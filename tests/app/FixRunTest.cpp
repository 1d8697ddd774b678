// The fix run from the chosen file to the last report line, on archives made
// by real tools, with Info-ZIP's unzip and md5sum as the oracles.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ReportTexts.h"
#include "tests/support/AppRig.h"

namespace fs = std::filesystem;

// Drives the form through a scripted dialog that names the input file, then compares the log, the
// counters, the status text and the archive written beside the input. Open gives back the
// failure's text, so an empty result means that the run finished. A run's log is nine lines, one
// line for each entry, then ten closing lines, and the fixed positions used below rest on that
// layout.
TEST(FixRun, SalvagesADamagedSfxAndReportsEveryLineInOrder) {
  TTempDir Dir;
  std::vector<std::string> Names;
  const std::string Input = MakeDamagedSfx(Dir, Names);
  const std::string Output = Dir / "setup_NRV.zip";
  TFormRig Rig;
  std::vector<std::string> StatusSeen;
  // Attached before Open, so the list holds just the changes the run itself makes.
  Rig.Form.OnStatusChange = [&](TObject*) { StatusSeen.push_back(Rig.Form.StatusText()); };

  ASSERT_EQ(Rig.Open(Input), "");

  // Every entry but the cut last one is intact.
  std::vector<std::string> EntryLines;
  // With the four names here, indexes 0 to 2 satisfy i + 1 < 4 and are expected intact; index 3 is
  // the cut one.
  for (size_t i = 0; i < Names.size(); ++i)
    EntryLines.push_back(Names[i] + (i + 1 < Names.size() ? "\t File is OK" : "\t File is corrupted"));
  EXPECT_EQ(Rig.Form.mmo1().Lines(), ExpectedReport(Input, EntryLines, 3));
  EXPECT_EQ(Rig.Form.mmo1().Count(), 19 + Rig.Form.EntriesReported());
  EXPECT_EQ(Rig.Form.EntriesOK(), 3);
  EXPECT_EQ(Rig.Form.EntriesReported(), 4);
  EXPECT_EQ(StatusSeen, (std::vector<std::string>{SStatusRunning, SStatusFinished}));
  EXPECT_EQ(Rig.Form.ComponentCount(), 1) << "only Finfo1 is left: the engine was released";

  int Status = -1;
  const std::string Test = Shell("unzip -t " + Quote(Output) + " 2>&1", &Status);
  EXPECT_EQ(Status, 0) << Test;
  // The intact entries come out byte for byte.
  for (size_t i = 0; i + 1 < Names.size(); ++i) {
    SCOPED_TRACE(Names[i]);
    EXPECT_EQ(Shell("unzip -p " + Quote(Output) + " " + Quote(Names[i])), ReadFileBytes(Dir / ("src/" + Names[i])));
  }
}

TEST(FixRun, InputsWithoutAnIntactEntryLeaveAnEmptyArchive) {
  static const struct {
    const char* What;
    const char* Name;
    // A std::string with a given length, since the cut header holds zero bytes: as a C string it
    // would end after five of its eight bytes.
    std::string Bytes;
  } kCases[] = {
      {"empty file", "empty.zip", ""},
      {"no local header at all", "text.zip", std::string(3000, 'x')},
      {"only a header cut short", "cut.zip", std::string("PK\x03\x04\x14\x00\x00\x00", 8)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    TTempDir Dir;
    WriteFileBytes(Dir / c.Name, c.Bytes);
    TFormRig Rig;
    ASSERT_EQ(Rig.Open(Dir / c.Name), "");
    const auto& Lines = Rig.Form.mmo1().Lines();
    // Taken from the log itself, so the check holds whether or not a cut header gets a line. A log
    // of 19 lines gives an empty range, as 9 + 10 = 19.
    const std::vector<std::string> Entries(Lines.begin() + 9, Lines.end() - 10);
    EXPECT_EQ(Lines, ExpectedReport(Dir / c.Name, Entries, 0));
    EXPECT_EQ(ReadFileBytes(Dir / (std::string(c.Name, 0, std::string(c.Name).find('.')) + "_NRV.zip")), "");
    if (Entries.empty()) {
      EXPECT_EQ(Lines[8], "");
      EXPECT_EQ(Lines[9], "");
      EXPECT_EQ(Lines[11], "0 of 0 files were found OK");
      EXPECT_EQ(Lines[13], "Fixed file MD5: D41D8CD98F00B204E9800998ECF8427E");
      EXPECT_EQ(Lines[14], "Fixed file size: 0 bytes");
    }
  }
}

TEST(FixRun, CancellingTheDialogChangesNothing) {
  TTempDir Dir;
  TFormRig Rig;
  // Gives the log a line and the counters a 1 first: at zero, a cancel that wrongly reset them
  // would go unnoticed.
  Rig.Form.FileFound(nullptr, "kept.txt", true);
  const auto Before = Rig.Form.mmo1().Lines();
  Rig.Dialog.Answer(TScriptedDialog::Cancel);
  Rig.Form.sbtbtn1Click();
  EXPECT_EQ(Rig.Dialog.Shown, 1);
  EXPECT_EQ(Rig.Form.mmo1().Lines(), Before);
  EXPECT_EQ(Rig.Form.StatusText(), SStatusReady);
  EXPECT_EQ(Rig.Form.EntriesOK(), 1);
  EXPECT_EQ(Rig.Form.EntriesReported(), 1);
  EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

TEST(FixRun, ASecondRunReplacesTheArchiveAndARunOnItGoesBesideIt) {
  TTempDir Dir;
  std::vector<std::string> Names;
  const std::string Input = MakeDamagedSfx(Dir, Names);
  TFormRig Rig;
  WriteFileBytes(Dir / "setup_NRV.zip", std::string(1 << 20, 'z'));  // longer than the new archive
  ASSERT_EQ(Rig.Open(Input), "");
  const std::string First = ReadFileBytes(Dir / "setup_NRV.zip");
  ASSERT_EQ(Rig.Open(Input), "");
  EXPECT_EQ(ReadFileBytes(Dir / "setup_NRV.zip"), First);
  // Had the old file been overwritten without being shortened, its tail would remain and the size
  // would still be 1,048,576 bytes.
  EXPECT_LT(First.size(), size_t{1} << 20);

  // The rebuilt archive salvaged again gives the same entries, all intact.
  ASSERT_EQ(Rig.Open(Dir / "setup_NRV.zip"), "");
  // The first run counted 4 entries and this one 3: the cut entry never reached the archive, and
  // the counters start again with each run.
  EXPECT_EQ(Rig.Form.EntriesOK(), 3);
  EXPECT_EQ(Rig.Form.EntriesReported(), 3);
  EXPECT_EQ(ReadFileBytes(Dir / "setup_NRV_NRV.zip"), First);
}

TEST(FixRun, DateTimeLinesFollowTheClockAndShowTheDateAloneAtMidnight) {
  static const struct {
    const char* What;
    std::tm Time;
    const char* Expected;
  } kCases[] = {
      {"exactly midnight", LocalTime(2026, 1, 2, 0, 0, 0), "01/02/26"},
      {"one second past", LocalTime(2026, 1, 2, 0, 0, 1), "01/02/26 00:00:01"},
      {"a minute past", LocalTime(2026, 1, 2, 0, 1, 0), "01/02/26 00:01:00"},
      {"noon", LocalTime(2026, 1, 2, 12, 0, 0), "01/02/26 12:00:00"},
  };
  TTempDir Dir;
  WriteFileBytes(Dir / "a.zip", "");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    TScriptedDialog Dialog;
    TRecordingMessageBox MessageBox;
    TFixedClock Clock(c.Time);
    // Built without the rig so that a fixed clock can be passed. The dialog, message box and clock
    // are declared earlier and so outlive the form.
    TMainForm Form(nullptr, Dialog, Dialog, MessageBox, &Clock);
    Dialog.Answer(Dir / "a.zip");
    Form.sbtbtn1Click();
    EXPECT_EQ(Form.mmo1().Strings(0), std::string("Archive test and fix started: ") + c.Expected);
    // Nine opening lines, no entry lines and six closing lines put this at index 15; an input with
    // entries would move it down.
    EXPECT_EQ(Form.mmo1().Strings(15), std::string("Archive test and fix finished: ") + c.Expected);
  }
}
