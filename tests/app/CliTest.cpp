// The nrv-fix program: the same run as "Open...", its output streams, its
// --log file and its exit status.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/AppRig.h"

namespace fs = std::filesystem;

namespace {

struct TCliResult {
  int Status = -1;
  std::string Out, Err;
};

// Arguments goes into the command unquoted, so callers quote their own paths. Prefix runs in the
// same shell, so a cd or ulimit in it affects this run alone. Shell captures only standard output,
// hence the file for standard error; its full path still holds after a cd.
TCliResult RunCli(const TTempDir& Dir, const std::string& Arguments, const std::string& Prefix = "") {
  TCliResult R;
  R.Out = Shell(Prefix + Quote(NRV_FIX_PROGRAM) + " " + Arguments + " 2>" + Quote(Dir / "stderr"), &R.Status);
  R.Err = ReadFileBytes(Dir / "stderr");
  return R;
}

}  // namespace

TEST(Cli, RunsTheSameFixAsOpenAndPrintsTheLogAsItGoes) {
  TTempDir Dir;
  std::vector<std::string> Names;
  const std::string Input = MakeDamagedSfx(Dir, Names);
  const std::string Output = Dir / "setup_NRV.zip";

  // --structural picks the judge that the form uses, without which the two runs could not be
  // compared.
  const TCliResult R = RunCli(Dir, "--structural " + Quote(Input) + " --log " + Quote(Dir / "saved.log"));
  EXPECT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Err, "");
  // Read now, because the form's run below writes to the same output name.
  const std::string CliArchive = ReadFileBytes(Output);

  TFormRig Rig;
  ASSERT_EQ(Rig.Open(Input), "");
  EXPECT_EQ(ReadFileBytes(Output), CliArchive);
  std::vector<std::string> Printed = SplitLines(R.Out), Logged = Rig.Form.mmo1().Lines();
  ASSERT_EQ(Printed.size(), Logged.size());
  // The log closes with the finish time, a separator, the credit line and a separator, so size - 4
  // finds the finish time however many entries were listed.
  for (size_t i : {size_t{0}, Printed.size() - 4}) {  // lines 1 and 16 tell the time
    Printed[i] = Printed[i].substr(0, Printed[i].find(':'));
    Logged[i] = Logged[i].substr(0, Logged[i].find(':'));
  }
  EXPECT_EQ(Printed, Logged);

  std::string Saved;
  // Built from R.Out, as Printed has lost its times: the saved log must match to the second, but
  // with CRLF line ends.
  for (const auto& Line : SplitLines(R.Out)) Saved += Line + "\r\n";
  EXPECT_EQ(ReadFileBytes(Dir / "saved.log"), Saved);
}

TEST(Cli, ExitStatusAndMessages) {
  TTempDir Dir;
  WriteFileBytes(Dir / "good.zip", "");
  static const struct {
    const char* What;
    std::string Arguments;
    int Status;
    const char* OutStart;  // standard output begins with this
    std::string Err;       // standard error, exactly; "*" for anything
  } kCases[] = {
      {"no file", "", 2, "", "*"},
      {"an unknown option", "--fast good.zip", 2, "", "*"},
      {"--log without its file", "good.zip --log", 2, "", "*"},
      {"--help", "--help", 0, "Usage: nrv-fix", ""},
      {"--version", "--version", 0, "nrv-fix 1.0.0.0\n", ""},
      {"one good run", "good.zip", 0, "Archive test and fix started: ", ""},
      {"a missing file", "missing.zip", 1, "Archive test and fix started: ",
       "nrv-fix: Cannot open file \"" + Dir / "missing.zip" + "\". No such file or directory.\n"},
      {"a missing file, then a good one", "missing.zip good.zip", 1, "Archive test and fix started: ", "*"},
      {"a log that cannot be written", "good.zip --log=/dev/full", 1, "Archive",
       "nrv-fix: Cannot write file \"/dev/full\". No space left on device.\n"},
      {"a name that looks like an option, after --", "-- -odd.zip", 1, "Archive",
       "nrv-fix: Cannot open file \"" + Dir / "-odd.zip" + "\". No such file or directory.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    // Removes the previous case's archive, so that the check below proves this run wrote one.
    fs::remove(Dir / "good_NRV.zip");
    const TCliResult R = RunCli(Dir, c.Arguments, "cd " + Quote(Dir.Path()) + " && ");
    EXPECT_EQ(R.Status, c.Status);
    // A prefix test; an empty OutStart accepts any output.
    EXPECT_EQ(R.Out.rfind(c.OutStart, 0), 0u) << R.Out;
    if (c.Err != "*") {
      EXPECT_EQ(R.Err, c.Err);
    }
    if (c.Status == 2) {
      EXPECT_EQ(R.Err.rfind("nrv-fix: ", 0), 0u) << R.Err;
    }
    // Holds for status 1 too: neither a missing file before it nor an unwritable log may keep
    // good.zip from being fixed.
    if (c.Arguments.find("good.zip") != std::string::npos && c.Status != 2) {
      EXPECT_TRUE(FileExists(Dir / "good_NRV.zip")) << "every file gets its run";
    }
  }
}

TEST(Cli, AnImageThatCannotBeHadIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  TTempDir Dir;
  // A sparse file takes up almost no disk space, yet its 300 MiB cannot fit in the 200 MiB of
  // address space allowed below.
  Shell("truncate -s 300M " + Quote(Dir / "big.zip"));
  WriteFileBytes(Dir / "big_NRV.zip", "old");
  // 200 MiB of address space: enough for the program, not for the image.
  const TCliResult R = RunCli(Dir, Quote(Dir / "big.zip"), "ulimit -v 204800; ");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, "nrv-fix: Out of memory.\n");
  // Nine lines are the log's opening block, up to the blank line before the first entry, so the
  // run stopped before reporting any entry.
  EXPECT_EQ(SplitLines(R.Out).size(), 9u);
  EXPECT_EQ(ReadFileBytes(Dir / "big_NRV.zip"), "old") << "an earlier archive stays";
#endif
}
