// Every way a fix run can fail: the message, where the log stops, what is
// left on disk, and what the form keeps (status, counters) and releases (the
// engine; the image and the output file are checked by the sanitizer build).
// Each case runs through the main form as the window drives it and, unless
// it acts from inside the run, through nrv-fix, which must fail alike.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Application.h"
#include "app/OutputName.h"
#include "app/ReportTexts.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "tests/app/AppTestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string SInUse = "The process cannot access the file because it is being used by another process";

enum class TOutputState { Absent, Kept, Empty, Complete, Folder };

// Holds whatever a case keeps open (locks, plain descriptors) until the run is over.
struct TCaseState {
  std::vector<std::unique_ptr<TFileStream>> Held;
  std::vector<int> Handles;
  void Hold(const std::string& Name, uint16_t Mode) { Held.push_back(std::make_unique<TFileStream>(Name, Mode)); }
  // Open for writing as an ordinary program opens a file: no lock.
  void HoldForWriting(const std::string& Name) { Handles.push_back(open(Name.c_str(), O_WRONLY)); }
  ~TCaseState() {
    for (int Handle : Handles) close(Handle);
  }
};

// When a case acts on its files during the run (the main form only).
enum class TMoment {
  Never,
  FirstEntry,    // at the engine's first verdict: the input is mapped and its digest under way
  OutputDigest,  // when the output, closed, is about to be read for its digest
};

enum class TFrontEnd { MainForm, NrvFix };

void MakeSparse(const std::string& Name, int64_t Size) {
  const int Handle = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(Handle, 0);
  ASSERT_EQ(ftruncate(Handle, Size), 0);
  close(Handle);
}

const char* const kShortReadFile = "/sys/kernel/mm/transparent_hugepage/enabled";

}  // namespace

TEST(FixFailure, EachFailureStopsTheRunWhereItHappens) {
  static const struct {
    const char* What;
    // Prepares Dir and returns the chosen name; may hold files open in State.
    std::function<std::string(const TTempDir& Dir, TCaseState& State)> Prepare;
    std::function<std::string(const TTempDir& Dir)> Message;
    int LogLines;  // the log ends with this line
    TOutputState Output;
    TMoment When = TMoment::Never;
    std::function<void(const TTempDir& Dir, TCaseState& State)> Act = nullptr;
    int Reported = -1;  // entries reported, when not what the log shows
    // nrv-fix takes inputs of any size: it finishes, with an empty archive.
    bool AnySizeFinishes = false;
  } kCases[] = {
      {"a typed name that does not exist",
       [](const TTempDir& D, TCaseState&) { return D / "missing.zip"; },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "missing.zip" + "\". No such file or directory"; },
       3, TOutputState::Absent},
      {"the input held open for writing elsewhere",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         WriteFileBytes(D / "in_NRV.zip", "old");
         S.Hold(D / "in.zip", fmOpenReadWrite | fmShareExclusive);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "in.zip" + "\". " + SInUse; }, 3,
       TOutputState::Kept},
      {"a folder of the output name",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in", "data");
         fs::create_directory(D / "in_NRV.zip");
         return D / "in";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". Is a directory"; }, 9,
       TOutputState::Folder},
      {"a folder that even root cannot write to (immutable)",
       [](const TTempDir& D, TCaseState&) {
         fs::create_directory(D / "ro");
         WriteFileBytes(D / "ro/in.zip", "data");
         int Status = -1;
         Shell("chattr +i " + Quote(D / "ro") + " 2>/dev/null", &Status);
         return Status == 0 ? D / "ro/in.zip" : std::string();
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "ro/in_NRV.zip" + "\". Operation not permitted"; },
       9, TOutputState::Absent},
      {"the output held open elsewhere",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         WriteFileBytes(D / "in_NRV.zip", "old");
         S.Hold(D / "in_NRV.zip", fmOpenRead | fmShareDenyWrite);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9,
       TOutputState::Kept},
      {"the output name is a symbolic link to the input",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in", "old");
         fs::create_symlink(D / "in", D / "in_NRV.zip");
         return D / "in";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9,
       TOutputState::Kept},
      {"the output name is a hard link to the input",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in", "old");
         fs::create_hard_link(D / "in", D / "in_NRV.zip");
         return D / "in";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9,
       TOutputState::Kept},
      {"the input held open for writing by a program that takes no lock",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         WriteFileBytes(D / "in_NRV.zip", "old");
         S.HoldForWriting(D / "in.zip");
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "in.zip" + "\". " + SInUse; }, 3,
       TOutputState::Kept},
      {"the input cut while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string(SFileChanged); }, 3, TOutputState::Empty, TMoment::FirstEntry,
       [](const TTempDir& D, TCaseState&) { fs::resize_file(D / "setup.exe", 100); }, 1},
      {"the input shrinks while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string(SFileChanged); }, 3, TOutputState::Empty, TMoment::FirstEntry,
       [](const TTempDir& D, TCaseState&) { fs::resize_file(D / "setup.exe", fs::file_size(D / "setup.exe") - 12000); },
       2},
      {"the input grows while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string(SFileChanged); }, 3, TOutputState::Empty, TMoment::FirstEntry,
       [](const TTempDir& D, TCaseState&) { fs::resize_file(D / "setup.exe", fs::file_size(D / "setup.exe") + 5); },
       4},
      {"fewer bytes come than the file's length",
       [](const TTempDir& D, TCaseState&) {
         if (!fs::exists(kShortReadFile)) return std::string();
         fs::create_symlink(kShortReadFile, D / "in.zip");  // sysfs: 4096 bytes long, fewer to read
         return D / "in.zip";
       },
       [](const TTempDir&) { return std::string("Stream read error"); }, 9, TOutputState::Empty},
      {"an input of 2 GiB",
       [](const TTempDir& D, TCaseState&) {
         MakeSparse(D / "big.zip", int64_t{1} << 31);
         return D / "big.zip";
       },
       [](const TTempDir&) { return std::string("Out of memory while expanding memory stream"); }, 9,
       TOutputState::Empty, TMoment::Never, nullptr, -1, true},
      {"an input of 4 GiB",
       [](const TTempDir& D, TCaseState&) {
         MakeSparse(D / "huge.zip", int64_t{1} << 32);
         return D / "huge.zip";
       },
       [](const TTempDir&) { return std::string("File too large: only files smaller than 2 GiB can be loaded"); },
       9, TOutputState::Empty, TMoment::Never, nullptr, -1, true},
      {"the engine's writes stop short (a full device)",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         const std::string Sfx = MakeDamagedSfx(D, Names);
         fs::create_symlink("/dev/full", D / "setup_NRV.zip");
         return Sfx;
       },
       [](const TTempDir&) { return std::string("Stream write error"); }, 9 + 4, TOutputState::Absent},
      {"the output held open for writing when its digest is taken",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "setup_NRV.zip" + "\". " + SInUse; }, 9 + 4 + 4,
       TOutputState::Complete, TMoment::OutputDigest,
       [](const TTempDir& D, TCaseState& S) { S.Hold(D / "setup_NRV.zip", fmOpenReadWrite | fmShareExclusive); }},
  };
  for (const auto& c : kCases) {
    for (const TFrontEnd Front : {TFrontEnd::MainForm, TFrontEnd::NrvFix}) {
      if (Front == TFrontEnd::NrvFix && c.When != TMoment::Never) continue;
      SCOPED_TRACE(std::string(c.What) + (Front == TFrontEnd::MainForm ? " (main form)" : " (nrv-fix)"));
      TTempDir Dir;
      TCaseState State;
      const std::string Input = c.Prepare(Dir, State);
      if (Input.empty()) {
        std::printf("[ SKIPPED  ] %s: not possible on this machine\n", c.What);
        continue;
      }
      const std::string Output = FixedFileName(Input);
      const std::string InputBefore = fs::is_regular_file(Input) && fs::file_size(Input) < 1000000 ? ReadFileBytes(Input) : "";
      const bool Finishes = Front == TFrontEnd::NrvFix && c.AnySizeFinishes;
      if (Front == TFrontEnd::MainForm) {
        TFormRig Rig;
        Rig.Form.FileFound(nullptr, "from an earlier run", true);
        bool Acted = false;
        auto ActOnce = [&] {
          if (!Acted) c.Act(Dir, State);
          Acted = true;
        };
        if (c.When == TMoment::FirstEntry) Rig.Form.OnEntryJudged = [&](TObject*, const TEntryReport&) { ActOnce(); };
        if (c.When == TMoment::OutputDigest)
          Rig.Form.OnProgress = [&](TObject*, TRunPhase Phase, int64_t, int64_t) {
            if (Phase == TRunPhase::rpOutputDigest) ActOnce();
          };

        EXPECT_EQ(Rig.Open(Input), c.Message(Dir));
        EXPECT_EQ(Rig.Form.mmo1().Count(), c.LogLines);
        EXPECT_EQ(Rig.Form.mmo1().Strings(2), "Corrupted file name: " + Input);
        EXPECT_EQ(Rig.Form.StatusText(), SStatusRunning);
        EXPECT_EQ(Rig.Form.ComponentCount(), 1) << "only Finfo1 is left: the engine was released";
        EXPECT_EQ(Acted, c.When != TMoment::Never);
        EXPECT_EQ(Rig.Form.EntriesReported(), c.Reported >= 0 ? c.Reported : c.LogLines > 9 ? 4 : 0);
      } else {
        int Status = -1;
        const std::string Errors = Dir / "stderr.txt";
        const std::string Report = Shell(Quote(NRV_FIX_PROGRAM) + " " + Quote(Input) + " 2>" + Quote(Errors), &Status);
        const std::string Message = Finishes ? "" : c.Message(Dir);
        EXPECT_EQ(ReadFileBytes(Errors), Message.empty() ? "" : "nrv-fix: " + ErrorBoxText(Message) + "\n");
        EXPECT_EQ(Status, Message.empty() ? 0 : 1);
        EXPECT_EQ(std::count(Report.begin(), Report.end(), '\n'), Finishes ? 19 : c.LogLines) << Report;
      }
      switch (c.Output) {
        case TOutputState::Absent:
          EXPECT_TRUE(!FileExists(Output) || fs::is_symlink(Output));
          break;
        case TOutputState::Kept:
          EXPECT_EQ(ReadFileBytes(Output), "old");
          break;
        case TOutputState::Empty:
          EXPECT_EQ(fs::file_size(Output), 0u);
          break;
        case TOutputState::Complete: {
          int Status = -1;
          Shell("unzip -tq " + Quote(Output), &Status);
          EXPECT_EQ(Status, 0);
          break;
        }
        case TOutputState::Folder:
          EXPECT_TRUE(fs::is_directory(Output));
          break;
      }
      if (!InputBefore.empty() && c.When != TMoment::FirstEntry) {
        EXPECT_EQ(ReadFileBytes(Input), InputBefore) << "the input is never changed";
      }
    }
  }
}
