// The log and its commands: the introductory text, entry lines and counters,
// "Save Log..." with its file format and failures, and "Clear".

#include <gtest/gtest.h>

#include "app/ProductSettings.h"
#include "app/ReportTexts.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "tests/support/AppRig.h"

namespace {

// Checks the log from its start-up text to the saved file, mostly by calling the form's own
// handlers: FileFound adds an entry line and counts it, sbtbtn2Click saves the log and
// sbtbtn3Click clears it. The nine lines held here are what the log shows after start-up and after
// a clear, so several tests build their expected log from them. The last test leaves the form out
// and works on TLogLines directly, with enough lines to send them to a file.
const std::vector<std::string> kIntroduction = {
    std::string("Norvane 1.0 ") + SPublisherNotice,
    "--------------------------------------------------",
    "",
    "Click the Open button and select a corrupted zip or SFX zip file.",
    "Norvane will scan the content of the corrupted file and will try",
    "to extract to good files from the coruupted archive.",
    "Norvane will create a new archive with the same file",
    "name + _NRV.zip at the same folder as the original file.",
    "Check the log window after the fix for more details.",
};

}  // namespace

TEST(LogCommands, StartUpAndClearLeaveTheNineIntroductoryLines) {
  TFormRig Rig;
  EXPECT_EQ(Rig.Form.mmo1().Lines(), kIntroduction);
  EXPECT_EQ(Rig.Form.StatusText(), SStatusReady);
  // A search with rfind from position 0 can match only at the start, so this is a test of the
  // prefix.
  EXPECT_EQ(kIntroduction[0].rfind("Norvane 1.0 ", 0), 0u);

  Rig.Form.FileFound(nullptr, "a", true);
  Rig.Form.sbtbtn3Click();
  // The second click meets a log that is already fresh; a refill without a clear would leave 18
  // lines.
  Rig.Form.sbtbtn3Click();
  EXPECT_EQ(Rig.Form.mmo1().Lines(), kIntroduction) << "emptied before it is refilled";
  EXPECT_EQ(Rig.Form.StatusText(), SStatusReady);
  EXPECT_EQ(Rig.Form.EntriesOK(), 1) << "Clear leaves the counters";
  EXPECT_EQ(Rig.Form.EntriesReported(), 1);

  Rig.Form.SetInfoText();
  EXPECT_EQ(Rig.Form.mmo1().Count(), 18) << "SetInfoText appends without clearing";
}

TEST(LogCommands, EntryLinesAndCounters) {
  // An empty name gets the placeholder whatever the verdict, while outer blanks, backslashes and
  // colons pass unchanged.
  static const struct {
    const char* Name;
    bool IsOK;
    const char* Line;
  } kCases[] = {
      {"docs/readme.txt", true, "docs/readme.txt\t File is OK"},
      {"", false, "??filename??\t File is corrupted"},
      {"", true, "??filename??\t File is OK"},
      {"  blanks kept  ", false, "  blanks kept  \t File is corrupted"},
      {"back\\slash:colon", true, "back\\slash:colon\t File is OK"},
  };
  // One form serves all rows, so the counters add up: after the fifth row 3 entries are OK and 5
  // are reported.
  TFormRig Rig;
  int OK = 0, Reported = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Line);
    Rig.Form.FileFound(nullptr, c.Name, c.IsOK);
    OK += c.IsOK;
    ++Reported;
    EXPECT_EQ(Rig.Form.mmo1().Strings(Rig.Form.mmo1().Count() - 1), c.Line);
    EXPECT_EQ(Rig.Form.EntriesOK(), OK);
    EXPECT_EQ(Rig.Form.EntriesReported(), Reported);
  }
}

TEST(LogCommands, ChangesAreAnnouncedAsTheyHappen) {
  TFormRig Rig;
  std::vector<std::string> Seen;
  Rig.Form.mmo1().OnChange = [&](TObject*, TLogChange Change, const std::string& Line) {
    Seen.push_back(Change == TLogChange::lcCleared ? "<cleared>" : Line);
  };
  int StatusChanges = 0;
  Rig.Form.OnStatusChange = [&](TObject*) { ++StatusChanges; };
  Rig.Form.sbtbtn3Click();
  // One clear and nine added lines. This is an ASSERT because the next lines index into the list
  // and would read past its end if it were empty.
  ASSERT_EQ(Seen.size(), 10u);
  EXPECT_EQ(Seen[0], "<cleared>");
  EXPECT_EQ(std::vector<std::string>(Seen.begin() + 1, Seen.end()), kIntroduction);
  // The status already had the ready text, so the event follows the assignment and not a
  // difference in the text.
  EXPECT_EQ(StatusChanges, 1);
  // Text() ends each line, the last included, with a bare line feed; the saved file uses CR LF
  // instead.
  EXPECT_EQ(Rig.Form.mmo1().Text(), [] {
    std::string Whole;
    for (const auto& Line : kIntroduction) Whole += Line + "\n";
    return Whole;
  }());
}

TEST(LogCommands, SaveLogWritesEveryLineWithCrLfAndNothingElse) {
  TTempDir Dir;
  TFormRig Rig;
  Rig.Form.FileFound(nullptr, "tab inside", true);
  WriteFileBytes(Dir / "log", std::string(5000, '#'));  // longer: no old byte may stay
  Rig.Dialog.Answer(Dir / "log");
  Rig.Form.sbtbtn2Click();

  std::string Expected;
  for (const auto& Line : kIntroduction) Expected += Line + "\r\n";
  Expected += "tab inside\t File is OK\r\n";
  EXPECT_EQ(ReadFileBytes(Dir / "log"), Expected);
  EXPECT_EQ(Rig.Form.StatusText(), "Log saved as: " + Dir / "log");
  EXPECT_TRUE(Rig.MessageBox.Shown.empty());
}

TEST(LogCommands, SaveLogRefusesAnEmptyLogAndHonoursACancel) {
  TTempDir Dir;
  TFormRig Rig;
  Rig.Dialog.Answer(TScriptedDialog::Cancel);
  Rig.Form.sbtbtn2Click();
  EXPECT_EQ(Rig.Dialog.Shown, 1);
  EXPECT_EQ(Rig.Form.StatusText(), SStatusReady) << "a cancel changes nothing";

  // A log with no line and a log with a single line are both refused as empty. The check comes
  // before the dialog, which is why none is shown.
  for (int Lines : {0, 1}) {
    SCOPED_TRACE(Lines);
    TScriptedDialog Dialog;
    TRecordingMessageBox MessageBox;
    TMainForm Form(nullptr, Dialog, Dialog, MessageBox);
    if (Lines == 1) Form.FileFound(nullptr, "only", true);
    Form.sbtbtn2Click();
    EXPECT_EQ(Dialog.Shown, 0);
    EXPECT_EQ(MessageBox.Shown, (std::vector<std::pair<std::string, std::string>>{
                                     {"Error", "Log is empty !, Open archive file first"}}));
    EXPECT_EQ(Form.StatusText(), "");
  }
}

TEST(LogCommands, SaveLogFailuresLeaveTheStatusLine) {
  // The three rows fail at different points: the first and third when the file is created, the
  // second only when data is written, as Linux lets /dev/full be opened but refuses each write.
  static const struct {
    const char* What;
    // Functions and not strings, because the table is built once while each case gets its own
    // temporary folder, whose path appears in the expected message.
    std::string (*Target)(const TTempDir& Dir);
    std::string (*Message)(const TTempDir& Dir);
  } kCases[] = {
      {"missing folder", [](const TTempDir& D) { return D / "no/log.txt"; },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "no/log.txt" + "\". No such file or directory"; }},
      {"a full disk", [](const TTempDir&) { return std::string("/dev/full"); },
       [](const TTempDir&) { return std::string("Stream write error"); }},
      {"the file in use elsewhere", [](const TTempDir& D) { return D / "held.txt"; },
       [](const TTempDir& D) {
         return "Cannot create file \"" + D / "held.txt" +
                "\". The process cannot access the file because it is being used by another process";
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    TTempDir Dir;
    WriteFileBytes(Dir / "held.txt", "kept");
    // Held open through the whole case, so that creating the same file in the third row is
    // refused; the other rows save elsewhere and are not affected.
    TFileStream Holder(Dir / "held.txt", fmOpenRead | fmShareDenyWrite);
    TFormRig Rig;
    Rig.Dialog.Answer(c.Target(Dir));
    try {
      Rig.Form.sbtbtn2Click();
      ADD_FAILURE() << "no failure";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), c.Message(Dir));
    }
    EXPECT_EQ(Rig.Form.StatusText(), SStatusReady);
    // The old content shows that the refusal came before the file was emptied.
    EXPECT_EQ(ReadFileBytes(Dir / "held.txt"), "kept");
  }
}

// A log of a crafted file can have a line for every 4 bytes of it: beyond a
// small amount the lines wait in a file without a name, and come back whole.
TEST(LogCommands, LongLogsComeBackWhole) {
  TTempDir Dir;
  std::vector<std::string> Lines;
  for (int I = 0; I < 5000; ++I)
    Lines.push_back(I % 7 == 0 ? std::string() : "line " + std::to_string(I) + std::string(I % 300, 'x'));
  // The length is given so that the zero byte does not end the string. A line break inside a line
  // must not split it in two when it is read back.
  Lines.push_back(std::string("a name with\na line break and \0 a zero", 36));
  std::string Saved;
  for (const auto& Line : Lines) Saved += Line + "\r\n";

  for (const char* Spool : {"/tmp", "/no/such/folder"}) {  // without a file, all stays in memory
    SCOPED_TRACE(Spool);
    // Set before the log is constructed, so the folder is already in force whenever the log opens
    // its file.
    setenv("TMPDIR", Spool, 1);
    TLogLines Log(1000);
    for (int Round = 0; Round < 2; ++Round) {  // a cleared log takes lines again
      Log.Clear();
      for (const auto& Line : Lines) Log.Add(Line);
      EXPECT_EQ(Log.Count(), static_cast<int64_t>(Lines.size()));
      EXPECT_EQ(Log.Lines(), Lines);
      // Fetches one line from far inside the log: 4999 is no multiple of 7, so it is not empty but
      // 208 bytes long.
      EXPECT_EQ(Log.Strings(4999), Lines[4999]);
      Log.SaveToFile(Dir / "saved.txt");
      EXPECT_EQ(ReadFileBytes(Dir / "saved.txt"), Saved);
    }
  }
  // The environment belongs to the whole process, so the missing folder would otherwise stay in
  // force for later tests.
  unsetenv("TMPDIR");

  TLogLines Counted;
  // With keeping turned off, a line is still counted and announced, 5,001 times here, but cannot
  // be read back.
  Counted.KeepLines(false);
  int Announced = 0;
  Counted.OnChange = [&](TObject*, TLogChange, const std::string&) { ++Announced; };
  for (const auto& Line : Lines) Counted.Add(Line);
  EXPECT_EQ(Counted.Count(), static_cast<int64_t>(Lines.size()));
  EXPECT_EQ(Announced, static_cast<int>(Lines.size()));
  EXPECT_TRUE(Counted.Lines().empty()) << "lines not kept are gone";
}
