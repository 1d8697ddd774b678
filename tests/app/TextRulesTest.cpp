// The small text rules: the output name, the error box's full stop, the
// date-time text, entry names in reports.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/EntryNames.h"
#include "app/OutputName.h"
#include "base/DateTimeText.h"
#include "tests/support/AppRig.h"

// Pins down the text rules with tables of input and expected output, calling the functions
// directly; one check also goes through the form's log. An output name loses what follows the last
// dot of its final part and gains _NRV.zip. A backslash ends a folder even in a path with slashes,
// so a.b\c keeps its dot, and .hidden is all extension, leaving just _NRV.zip.
TEST(TextRules, OutputNameReplacesOnlyTheLastExtension) {
  static const struct {
    const char* Chosen;
    const char* Output;
  } kCases[] = {
      {"C:\\Data\\backup.zip", "C:\\Data\\backup_NRV.zip"},
      {"C:\\Data\\setup.EXE", "C:\\Data\\setup_NRV.zip"},
      {"C:\\Data\\photos.part1.zip", "C:\\Data\\photos.part1_NRV.zip"},
      {"C:\\Old.Files\\backup", "C:\\Old.Files\\backup_NRV.zip"},
      {"C:\\Data\\backup_NRV.zip", "C:\\Data\\backup_NRV_NRV.zip"},
      {"C:backup", "C:backup_NRV.zip"},
      {"/data/backup.zip", "/data/backup_NRV.zip"},
      {"/data/old.files/backup", "/data/old.files/backup_NRV.zip"},
      {"/data/.hidden", "/data/_NRV.zip"},
      {"/data/trailing.", "/data/trailing_NRV.zip"},
      {"/data/a.b\\c", "/data/a.b\\c_NRV.zip"},
      {"/data/caf\xc3\xa9.zip", "/data/caf\xc3\xa9_NRV.zip"},
      {"plain", "plain_NRV.zip"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Chosen);
    EXPECT_EQ(FixedFileName(c.Chosen), c.Output);
  }
}

TEST(TextRules, ErrorBoxAddsAFullStopAfterLettersAndDigitsOnly) {
  // A slash at the end also gets the full stop, as the "path/" row shows. Other closing marks, a
  // blank and an empty message are left as they are.
  static const struct {
    const char* Message;
    const char* Shown;
  } kCases[] = {
      {"Stream read error", "Stream read error."},
      {"code 42", "code 42."},
      {"Done.", "Done."},
      {"Process finished!", "Process finished!"},
      {"(in brackets)", "(in brackets)"},
      {"Cannot open file \"x\"", "Cannot open file \"x\""},
      {"ends in a blank ", "ends in a blank "},
      {"path/", "path/."},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(ErrorBoxText(c.Message), c.Shown);
  }
  EXPECT_STREQ(SApplicationTitle, "Fix corrupted Zip and SFX Zip files");
}

TEST(TextRules, DateTimeTextUsesTheLocaleAndDropsAMidnightTime) {
  // The tests run in the "C" locale: %m/%d/%y and %H:%M:%S.
  EXPECT_EQ(DateTimeToStr(LocalTime(2026, 12, 15, 14, 30, 5)), "12/15/26 14:30:05");
  EXPECT_EQ(DateTimeToStr(LocalTime(2026, 12, 15, 0, 0, 0)), "12/15/26");
  // One second before midnight still shows the full time, and the year 2000 appears as 00.
  EXPECT_EQ(DateTimeToStr(LocalTime(2000, 2, 29, 23, 59, 59)), "02/29/00 23:59:59");
}

TEST(TextRules, NamesShowControlBytesEscaped) {
  static const struct {
    // Tab, line feed and carriage return become letter escapes and the other bytes below 0x20 two
    // hex digits. Backslashes, 0x7F and bytes above it stay as they are. The fourth row needs its
    // length of 8 because it begins with a zero byte.
    std::string Name;
    const char* Shown;
  } kCases[] = {
      {"docs/readme.txt", "docs/readme.txt"},
      {"src/tab\there.txt", "src/tab\\there.txt"},
      {"two\nlines\r", "two\\nlines\\r"},
      {std::string("\x00\x01\x1b[31m\x1f", 8), "\\x00\\x01\\x1b[31m\\x1f"},
      {"back\\slash and caf\xE9 and \x7F", "back\\slash and caf\xE9 and \x7F"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Shown);
    EXPECT_EQ(EscapedName(c.Name), c.Shown);
  }
  // In the log: only what the deep judge lets through has such bytes.
  TFormRig Rig;
  Rig.Form.FileFound(nullptr, "src/tab\there.txt", true);
  // The name's own tab is escaped, so the one real tab in the line is the separator before the
  // verdict.
  EXPECT_EQ(Rig.Form.mmo1().Strings(Rig.Form.mmo1().Count() - 1), "src/tab\\there.txt\t File is OK");
}

TEST(TextRules, NamesOfDamagedEntriesAreCutOnceTheyComeToTheImagesSize) {
  TNameBudget Budget;
  const std::string Long(1000, 'n');
  EXPECT_EQ(Budget.Shown(Long, false), Long) << "never cut before a run begins";
  // Begin adds the allowance to the size it is given, so subtracting it here leaves a limit of
  // exactly 2,000.
  Budget.Begin(int64_t{2000} - TNameBudget::kAllowance);  // room for 2,000 bytes of names
  for (int I = 0; I < 2; ++I) {
    EXPECT_EQ(Budget.Shown(Long, false), Long);
    // Shown only asks and Spend does the counting: after two rounds 2,000 bytes are spent, which
    // is not yet over the limit.
    Budget.Spend(Long, false);
  }
  EXPECT_EQ(Budget.Shown(Long, false), Long) << "the entry that reaches the limit is still whole";
  Budget.Spend(Long, false);
  // Now 3,000 bytes are spent against 2,000, so a damaged entry's name is cut to kCutLength;
  // "short" is below that length and stays whole.
  EXPECT_EQ(Budget.Shown(Long, false), Long.substr(0, TNameBudget::kCutLength));
  EXPECT_EQ(Budget.Shown("short", false), "short");
  EXPECT_EQ(Budget.Shown(Long, true), Long) << "intact entries lie side by side: always whole";
}
