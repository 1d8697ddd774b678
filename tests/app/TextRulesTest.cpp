// The small text rules: the output name, the error box's full stop, the
// date-time text.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/OutputName.h"
#include "base/DateTimeText.h"
#include "tests/app/AppTestSupport.h"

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
  EXPECT_EQ(DateTimeToStr(LocalTime(2000, 2, 29, 23, 59, 59)), "02/29/00 23:59:59");
}
