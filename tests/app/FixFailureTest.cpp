// Every way a fix run can fail: the message, where the log stops, what is
// left on disk, and what the form keeps (status, counters) and releases (the
// engine; the image and the output file are checked by the sanitizer build).
// Each case runs through the main form as the window drives it and, unless
// it acts from inside the run, through nrv-fix (with the window's judge),
// which must fail alike.
//
// Wherever a run fails, an archive that an earlier run left under the
// output's name stays as it was, and no temporary file is left beside it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Application.h"
#include "app/OutputName.h"
#include "app/ReportTexts.h"
#include "base/Exceptions.h"
#include "base/FileLease.h"
#include "base/FileStream.h"
#include "tests/support/AppRig.h"

namespace fs = std::filesystem;

namespace {

const std::string SInUse = "The process cannot access the file because it is being used by another process";

enum class TOutputState {
  Unchanged,  // whatever stood under the output's name (an earlier archive, a folder, nothing) stays
  Complete,   // the new archive, whole
};

// Holds whatever a case keeps open (locks, plain descriptors) until the run is over.
struct TCaseState {
  std::vector<std::unique_ptr<TFileStream>> Held;
  std::vector<int> Handles;
  void Hold(const std::string& Name, uint16_t Mode) { Held.push_back(std::make_unique<TFileStream>(Name, Mode)); }
  // Open as an ordinary program opens a file: no lock.
  void HoldOpen(const std::string& Name, int Flags) { Handles.push_back(open(Name.c_str(), Flags)); }
  ~TCaseState() {
    for (int Handle : Handles) close(Handle);
  }
};

// When a case acts on its files during the run (the main form only).
enum class TMoment {
  Never,
  FirstEntry,    // at the engine's first verdict: the input is mapped and its digest under way
  OutputDigest,  // when the output, in place, is about to be read for its digest
};

void MakeSparse(const std::string& Name, int64_t Size) {
  const int Handle = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(Handle, 0);
  ASSERT_EQ(ftruncate(Handle, Size), 0);
  close(Handle);
}

// What stands under Name: a file's digest, a folder's listing, or nothing.
std::string Fingerprint(const std::string& Name) {
  std::error_code Ignored;
  if (fs::is_symlink(Name)) return "link to " + fs::read_symlink(Name).string();
  if (fs::is_directory(Name)) {
    std::string Listing = "folder:";
    for (const auto& Entry : fs::directory_iterator(Name)) Listing += " " + Entry.path().filename().string();
    return Listing;
  }
  return fs::exists(Name, Ignored) ? "file: " + ReadFileBytes(Name) : std::string("absent");
}

// New files up to this size can be written while a case limits them: less
// than the archive of MakeDamagedSfx.
constexpr rlim_t kFileSizeLimit = 16384;

// Limits the size of files written by this process, as `ulimit -f` does,
// with writes past it failing rather than ending the process.
class TFileSizeLimit {
 public:
  TFileSizeLimit() {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FBefore);
    rlimit Limit = FBefore;
    Limit.rlim_cur = kFileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FBefore); }

 private:
  rlimit FBefore{};
};

const char* const kShortReadFile = "/sys/kernel/mm/transparent_hugepage/enabled";


}  // namespace

TEST(FixFailure, EachFailureStopsTheRunWhereItHappens) {
  static const struct {
    const char* What;
    // Prepares Dir and returns the chosen name; may hold files open in State.
    std::function<std::string(const TTempDir& Dir, TCaseState& State)> Prepare;
    std::function<std::string(const TTempDir& Dir)> Message;
    int LogLines;  // the log ends with this line
    TOutputState Output = TOutputState::Unchanged;
    TMoment When = TMoment::Never;
    std::function<void(const TTempDir& Dir, TCaseState& State)> Act = nullptr;
    int Reported = -1;  // entries reported, when not what the log shows
    // nrv-fix takes inputs of any size: it finishes, with an empty archive.
    bool AnySizeFinishes = false;
    bool LimitFileSize = false;  // the run may write no file longer than kFileSizeLimit
  } kCases[] = {
      {"a typed name that does not exist",
       [](const TTempDir& D, TCaseState&) { return D / "missing.zip"; },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "missing.zip" + "\". No such file or directory"; },
       3},
      {"the input held open for writing elsewhere",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         S.Hold(D / "in.zip", fmOpenReadWrite | fmShareExclusive);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "in.zip" + "\". " + SInUse; }, 3},
      {"the input held open for writing by a program that takes no lock",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         S.HoldOpen(D / "in.zip", O_WRONLY);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "in.zip" + "\". " + SInUse; }, 3},
      {"a folder of the output name",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in", "data");
         fs::create_directory(D / "in_NRV.zip");
         WriteFileBytes(D / "in_NRV.zip/kept.txt", "kept");
         return D / "in";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". Is a directory"; }, 9},
      {"a folder that even root cannot write to (immutable)",
       [](const TTempDir& D, TCaseState&) {
         fs::create_directory(D / "ro");
         WriteFileBytes(D / "ro/in.zip", "data");
         WriteFileBytes(D / "ro/in_NRV.zip", "old");
         int Status = -1;
         Shell("chattr +i " + Quote(D / "ro") + " 2>/dev/null", &Status);
         return Status == 0 ? D / "ro/in.zip" : std::string();
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "ro/in_NRV.zip" + "\". Operation not permitted"; },
       9},
      {"the output held open elsewhere, locked",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         WriteFileBytes(D / "in_NRV.zip", "old");
         S.Hold(D / "in_NRV.zip", fmOpenRead | fmShareDenyWrite);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9},
      {"the output held open for reading by a program that takes no lock",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         WriteFileBytes(D / "in_NRV.zip", "old");
         S.HoldOpen(D / "in_NRV.zip", O_RDONLY);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9},
      {"the output held open for writing by a program that takes no lock",
       [](const TTempDir& D, TCaseState& S) {
         WriteFileBytes(D / "in.zip", "data");
         WriteFileBytes(D / "in_NRV.zip", "old");
         S.HoldOpen(D / "in_NRV.zip", O_WRONLY);
         return D / "in.zip";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9},
      {"the output name is a symbolic link to the input",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in", "old");
         fs::create_symlink(D / "in", D / "in_NRV.zip");
         return D / "in";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9},
      {"the output name is a hard link to the input",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in", "old");
         fs::create_hard_link(D / "in", D / "in_NRV.zip");
         return D / "in";
       },
       [](const TTempDir& D) { return "Cannot create file \"" + D / "in_NRV.zip" + "\". " + SInUse; }, 9},
      {"the input cut while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string(SFileChanged); }, 3, TOutputState::Unchanged, TMoment::FirstEntry,
       [](const TTempDir& D, TCaseState&) { fs::resize_file(D / "setup.exe", 100); }, 1},
      {"the input shrinks while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string(SFileChanged); }, 3, TOutputState::Unchanged, TMoment::FirstEntry,
       [](const TTempDir& D, TCaseState&) { fs::resize_file(D / "setup.exe", fs::file_size(D / "setup.exe") - 12000); },
       2},
      {"the input grows while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string(SFileChanged); }, 3, TOutputState::Unchanged, TMoment::FirstEntry,
       [](const TTempDir& D, TCaseState&) { fs::resize_file(D / "setup.exe", fs::file_size(D / "setup.exe") + 5); },
       4},
      {"fewer bytes come than the file's length",
       [](const TTempDir& D, TCaseState&) {
         if (!fs::exists(kShortReadFile)) return std::string();
         fs::create_symlink(kShortReadFile, D / "in.zip");  // sysfs: 4096 bytes long, fewer to read
         return D / "in.zip";
       },
       [](const TTempDir&) { return std::string("Stream read error"); }, 9},
      {"an input of 2 GiB",
       [](const TTempDir& D, TCaseState&) {
         MakeSparse(D / "big.zip", int64_t{1} << 31);
         return D / "big.zip";
       },
       [](const TTempDir&) { return std::string("Out of memory while expanding memory stream"); }, 9,
       TOutputState::Unchanged, TMoment::Never, nullptr, -1, true},
      {"an input of 4 GiB",
       [](const TTempDir& D, TCaseState&) {
         MakeSparse(D / "huge.zip", int64_t{1} << 32);
         return D / "huge.zip";
       },
       [](const TTempDir&) { return std::string("File too large: only files smaller than 2 GiB can be loaded"); },
       9, TOutputState::Unchanged, TMoment::Never, nullptr, -1, true},
      {"the engine's writes stop short (no room for the file)",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&) { return std::string("Stream write error"); }, 9 + 4, TOutputState::Unchanged,
       TMoment::Never, nullptr, -1, false, true},
      {"the output held open for writing when its digest is taken",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir& D) { return "Cannot open file \"" + D / "setup_NRV.zip" + "\". " + SInUse; }, 9 + 4 + 4,
       TOutputState::Complete, TMoment::OutputDigest,
       [](const TTempDir& D, TCaseState& S) { S.Hold(D / "setup_NRV.zip", fmOpenReadWrite | fmShareExclusive); }},
  };
  RunOnBothFrontEnds<TCaseState>(
      kCases,
      [](const auto& c, TFrontEnd Front) {
        if (Front == TFrontEnd::NrvFix && c.When != TMoment::Never) return true;  // acts inside the run
        return c.AnySizeFinishes && kThreadSanitizer;  // gigabytes, and no thread the others lack
      },
      [](const auto& c, TFrontEnd Front, const TTempDir& Dir, TCaseState& State, const std::string& Input) {
        const std::string Output = FixedFileName(Input);
        if (!FileExists(Output)) WriteFileBytes(Output, "old");  // an earlier run's archive
        const std::string OutputBefore = Fingerprint(Output);
        const std::string InputBefore =
            fs::is_regular_file(Input) && fs::file_size(Input) < 1000000 ? ReadFileBytes(Input) : "";
        const bool Finishes = Front == TFrontEnd::NrvFix && c.AnySizeFinishes;
        if (Front == TFrontEnd::MainForm) {
          TFormRig Rig;
          Rig.Form.FileFound(nullptr, "from an earlier run", true);
          bool Acted = false;
          auto ActOnce = [&] {
            if (!Acted) c.Act(Dir, State);
            Acted = true;
          };
          if (c.When == TMoment::FirstEntry) Rig.Form.OnEntryJudged = [&](TObject*, const TEntryFacts&) { ActOnce(); };
          if (c.When == TMoment::OutputDigest)
            Rig.Form.OnProgress = [&](TObject*, TRunPhase Phase, int64_t, int64_t) {
              if (Phase == TRunPhase::rpOutputDigest) ActOnce();
            };

          // A file changed during the run from this very thread: the lease on
          // it is given up at once, unless ThreadSanitizer holds the signal back.
          SetLeasesEnabled(!(kThreadSanitizer && c.When == TMoment::FirstEntry));
          std::string Message;
          {
            std::unique_ptr<TFileSizeLimit> Limit;
            if (c.LimitFileSize) Limit = std::make_unique<TFileSizeLimit>();
            Message = Rig.Open(Input);
          }
          SetLeasesEnabled(true);
          EXPECT_EQ(Message, c.Message(Dir));
          EXPECT_EQ(Rig.Form.mmo1().Count(), c.LogLines);
          EXPECT_EQ(Rig.Form.mmo1().Strings(2), "Corrupted file name: " + Input);
          EXPECT_EQ(Rig.Form.StatusText(), SStatusRunning);
          EXPECT_EQ(Rig.Form.ComponentCount(), 1) << "only Finfo1 is left: the engine was released";
          EXPECT_EQ(Acted, c.When != TMoment::Never);
          EXPECT_EQ(Rig.Form.EntriesReported(), c.Reported >= 0 ? c.Reported : c.LogLines > 9 ? 4 : 0);
        } else {
          int Status = -1;
          const std::string Errors = Dir / "stderr.txt";
          const std::string Report =
              Shell((c.LimitFileSize ? "ulimit -f " + std::to_string(kFileSizeLimit / 512) + "; " : std::string()) +
                        Quote(NRV_FIX_PROGRAM) + " --structural " + Quote(Input) + " 2>" + Quote(Errors),
                    &Status);
          const std::string Message = Finishes ? "" : c.Message(Dir);
          EXPECT_EQ(ReadFileBytes(Errors), Message.empty() ? "" : "nrv-fix: " + ErrorBoxText(Message) + "\n");
          EXPECT_EQ(Status, Message.empty() ? 0 : 1);
          EXPECT_EQ(std::count(Report.begin(), Report.end(), '\n'), Finishes ? 19 : c.LogLines) << Report;
          fs::remove(Errors);
        }
        if (Finishes) {
          EXPECT_EQ(fs::file_size(Output), 0u) << "a new, empty archive";
        } else if (c.Output == TOutputState::Unchanged) {
          EXPECT_EQ(Fingerprint(Output), OutputBefore) << "what stood under the output's name stays";
        } else {
          int Status = -1;
          Shell("unzip -tq " + Quote(Output), &Status);
          EXPECT_EQ(Status, 0);
        }
        for (const auto& Entry : fs::directory_iterator(fs::path(Output).parent_path()))
          EXPECT_EQ(Entry.path().filename().string().find(".nrv-"), std::string::npos) << "a temporary file is left";
        if (!InputBefore.empty() && c.When != TMoment::FirstEntry) {
          EXPECT_EQ(ReadFileBytes(Input), InputBefore) << "the input is never changed";
        }
      });
}
