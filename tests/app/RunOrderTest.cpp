// The fix run keeps the one-thread run's order whatever its threads do: a
// thread that cannot be had, a digest that is slow to come, a run stopped
// on purpose at any step, the input let go before the archive takes its
// name, and a digest the system refuses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/Application.h"
#include "app/BackgroundTask.h"
#include "app/ReportTexts.h"
#include "base/AtomicFileStream.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "facts/MD5.h"
#include "tests/support/AppRig.h"

namespace fs = std::filesystem;

namespace {

// Thread starts refused as at the system's limit, for as long as it lives.
struct TNoThreads {
  TNoThreads() {
    SetThreadStart([](std::function<void()>) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
  }
  ~TNoThreads() { SetThreadStart(nullptr); }
};

// Threads that wait a while before they begin.
struct TSlowThreads {
  TSlowThreads() {
    SetThreadStart([](std::function<void()> Body) {
      return std::thread([Body = std::move(Body)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Body();
      });
    });
  }
  ~TSlowThreads() { SetThreadStart(nullptr); }
};

// An archive of Count small stored entries.
std::string ManyEntries(const TTempDir& Dir, int Count) {
  std::vector<TZipMember> Members;
  char Name[16];
  for (int I = 0; I < Count; ++I) {
    std::snprintf(Name, sizeof Name, "f%06d.txt", I);
    Members.push_back({Name, "x"});
  }
  WriteFileBytes(Dir / "many.zip", WholeZip(Members));
  return Dir / "many.zip";
}

std::vector<std::string> TemporaryFiles(const TTempDir& Dir) {
  std::vector<std::string> Found;
  for (const auto& Entry : fs::directory_iterator(Dir.Path()))
    if (Entry.path().filename().string().find(".nrv-") != std::string::npos) Found.push_back(Entry.path());
  return Found;
}

}  // namespace

TEST(RunOrder, AThreadThatCannotBeHadChangesNothingButTheSpeed) {
  TTempDir Dir;
  std::vector<std::string> Names;
  const std::string Input = MakeDamagedSfx(Dir, Names);
  TFormRig Usual;
  ASSERT_EQ(Usual.Open(Input), "");
  const std::string Archive = ReadFileBytes(Dir / "setup_NRV.zip");

  {
    TNoThreads Refused;
    TFormRig Rig;
    ASSERT_EQ(Rig.Open(Input), "");
    EXPECT_EQ(Rig.Form.mmo1().Lines(), Usual.Form.mmo1().Lines());
    EXPECT_EQ(ReadFileBytes(Dir / "setup_NRV.zip"), Archive);
    EXPECT_EQ(Rig.Form.StatusText(), SStatusFinished);
  }

  // nrv-fix, with every thread start failing in the system's library.
  std::vector<std::string> Report[2];
  for (int Refused = 0; Refused < 2; ++Refused) {
    fs::remove(Dir / "setup_NRV.zip");
    const std::string Preload = Refused ? std::string("LD_PRELOAD=") + NRV_REFUSE_THREADS +
                                              " ASAN_OPTIONS=verify_asan_link_order=0 "
                                        : std::string();
    int Status = -1;
    const std::string Command =
        Preload + Quote(NRV_FIX_PROGRAM) + " --structural " + Quote(Input) + " 2>" + Quote(Dir / "stderr");
    Report[Refused] = Untimed(SplitLines(Shell(Command, &Status)));
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(ReadFileBytes(Dir / "stderr"), "");
    EXPECT_EQ(ReadFileBytes(Dir / "setup_NRV.zip"), Archive);
  }
  EXPECT_EQ(Report[1], Report[0]);
}

TEST(RunOrder, EntryLinesWaitForTheHeaderHoweverManyComeFirst) {
  TTempDir Dir;
  const std::string Input = ManyEntries(Dir, 60000);  // 2 MiB of entry lines, more than are held
  std::vector<std::string> OneThread;
  {
    TNoThreads Refused;
    TFormRig Rig;
    ASSERT_EQ(Rig.Open(Input), "");
    OneThread = Untimed(Rig.Form.mmo1().Lines());
  }
  ASSERT_EQ(OneThread.size(), 19u + 60000);
  TSlowThreads Slow;
  TFormRig Rig;
  ASSERT_EQ(Rig.Open(Input), "");
  EXPECT_TRUE(Untimed(Rig.Form.mmo1().Lines()) == OneThread);
}

TEST(RunOrder, AnInterruptedRunLeavesTheEarlierArchive) {
  enum class TWhen { Pending, FirstEntry, Scan, BeforeCommit, OutputDigest };
  static const struct {
    const char* What;
    TWhen When;
    bool Committed;  // the new archive was in place when the run stopped
  } kCases[] = {
      {"asked for before the run", TWhen::Pending, false},
      {"at the first entry", TWhen::FirstEntry, false},
      {"while the engine scans", TWhen::Scan, false},
      {"just before the archive takes its name", TWhen::BeforeCommit, false},
      {"while the archive's digest is taken", TWhen::OutputDigest, true},
  };
  for (const auto& c : kCases) {
    for (const bool Unnamed : {true, false}) {
      SCOPED_TRACE(std::string(c.What) + (Unnamed ? "" : ", a named temporary file"));
      SetUnnamedTemporaryFiles(Unnamed);
      struct TRestore {
        ~TRestore() { SetUnnamedTemporaryFiles(true); }
      } Restore;
      TTempDir Dir;
      const std::string Input = ManyEntries(Dir, 3000);
      WriteFileBytes(Dir / "many_NRV.zip", "an earlier archive");
      TFormRig Rig;
      bool Asked = false;
      auto Interrupt = [&] {
        if (!Asked) TMainForm::Interrupt();
        Asked = true;
      };
      if (c.When == TWhen::Pending) Interrupt();
      Rig.Form.OnEntryJudged = [&](TObject*, const TEntryFacts&) {
        if (c.When == TWhen::FirstEntry) Interrupt();
      };
      Rig.Form.OnProgress = [&](TObject*, TRunPhase Phase, int64_t, int64_t) {
        if ((c.When == TWhen::Scan && Phase == TRunPhase::rpScan) ||
            (c.When == TWhen::OutputDigest && Phase == TRunPhase::rpOutputDigest))
          Interrupt();
      };
      Rig.Form.OnBeforeCommit = [&](TObject*) {
        if (c.When == TWhen::BeforeCommit) Interrupt();
      };
      // The output digest is too quick to be waited on: a slow thread makes
      // the run look at the stop flag meanwhile.
      TSlowThreads Slow;
      EXPECT_EQ(Rig.Open(Input), SOperationAborted);
      EXPECT_TRUE(Asked);
      EXPECT_EQ(Rig.Form.StatusText(), SStatusRunning);
      EXPECT_EQ(Rig.Form.ComponentCount(), 1) << "the engine was released";
      EXPECT_TRUE(TemporaryFiles(Dir).empty());
      if (c.Committed) {
        EXPECT_NE(ReadFileBytes(Dir / "many_NRV.zip"), "an earlier archive");
        int Status = -1;
        Shell("unzip -tq " + Quote(Dir / "many_NRV.zip"), &Status);
        EXPECT_EQ(Status, 0);
      } else {
        EXPECT_EQ(ReadFileBytes(Dir / "many_NRV.zip"), "an earlier archive");
      }
      ASSERT_EQ(Rig.Open(Input), "") << "the stop is taken by the run it stopped";
    }
  }
}

TEST(RunOrder, TheInputIsLetGoBeforeTheArchiveTakesItsName) {
  TTempDir Dir;
  std::vector<std::string> Names;
  const std::string Input = MakeDamagedSfx(Dir, Names);
  TFormRig Rig;
  bool Checked = false;
  Rig.Form.OnBeforeCommit = [&](TObject*) {
    TFileStream Writer(Input, fmOpenReadWrite | fmShareExclusive);  // no lock is held on it any more
    EXPECT_EQ(ReadFileBytes("/proc/self/maps").find(Input), std::string::npos) << "nor is it mapped";
    Checked = true;
  };
  ASSERT_EQ(Rig.Open(Input), "");
  EXPECT_TRUE(Checked);
}

// Run with OPENSSL_CONF naming a configuration that loads only OpenSSL's
// base provider, which has no MD5 (see CMakeLists.txt); skipped elsewhere.
TEST(WithoutMD5, TheRunEndsBeforeAnyOutputExists) {
  try {
    TMD5 Probe;
    GTEST_SKIP() << "MD5 is available here";
  } catch (const Exception&) {
  }
  const std::string Message = "The MD5 digest is not available";
  for (const bool Threads : {true, false}) {
    SCOPED_TRACE(Threads ? "digest on a thread" : "no thread");
    TTempDir Dir;
    std::vector<std::string> Names;
    const std::string Input = MakeDamagedSfx(Dir, Names);
    WriteFileBytes(Dir / "setup_NRV.zip", "an earlier archive");
    std::unique_ptr<TNoThreads> Refused;
    if (!Threads) Refused = std::make_unique<TNoThreads>();
    TFormRig Rig;
    EXPECT_EQ(Rig.Open(Input), Message);
    EXPECT_EQ(Rig.Form.mmo1().Count(), 3);
    EXPECT_EQ(ReadFileBytes(Dir / "setup_NRV.zip"), "an earlier archive");
    EXPECT_TRUE(TemporaryFiles(Dir).empty());

    int Status = -1;
    const std::string Report = Shell(Quote(NRV_FIX_PROGRAM) + " --structural " + Quote(Input) + " 2>" +
                                         Quote(Dir / "stderr"),
                                     &Status);
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(ReadFileBytes(Dir / "stderr"), "nrv-fix: " + ErrorBoxText(Message) + "\n");
    EXPECT_EQ(std::count(Report.begin(), Report.end(), '\n'), 3);
    EXPECT_EQ(ReadFileBytes(Dir / "setup_NRV.zip"), "an earlier archive");
    EXPECT_TRUE(TemporaryFiles(Dir).empty());
  }
}
