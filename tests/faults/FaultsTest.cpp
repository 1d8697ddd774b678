// The program under bad files and faults. Each case runs twice, through the
// main form (as the window drives it) and through nrv-fix: the run must end
// with a clear message (or finish, where the file is merely odd), the input's
// bytes must be the same afterwards, and whatever stood under the output's
// name before a failed create must still stand.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Application.h"
#include "app/OutputName.h"
#include "base/Exceptions.h"
#include "base/FileLease.h"
#include "base/FileStream.h"
#include "base/SysUtils.h"
#include "facts/FileDigest.h"
#include "tests/support/AppRig.h"

namespace fs = std::filesystem;

namespace {

const std::string SInUse = "The process cannot access the file because it is being used by another process";

enum class TOutputState {
  Absent,    // nothing under the output's name
  Kept,      // what stood under the output's name (a file, nothing), unchanged
  Empty,     // created, 0 bytes
  Archive,   // a complete archive that unzip tests clean
  Folder,    // the folder that stood there, with its file
};

// What a probe of the machine told a case while it was set up.
struct TCaseState {
  std::string SystemText;
};

// Makes Folder refuse new files even to root: immutable as root, read-only
// otherwise. Returns the system's text for the refusal, or "" when the folder
// still takes files (no immutable flag on this file system).
std::string MakeUnwritable(const std::string& Folder) {
  if (geteuid() == 0) {
    int Status = -1;
    Shell("chattr +i " + Quote(Folder) + " 2>/dev/null", &Status);
  } else {
    fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const std::string Probe = Folder + "/probe";
  const int Handle = open(Probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (Handle >= 0) {
    close(Handle);
    unlink(Probe.c_str());
    return "";
  }
  return SysErrorMessage(errno);
}

// The folder's names and the digests of its files, to see that nothing in it changed.
std::string Contents(const std::string& Folder) {
  std::string Listing;
  for (const auto& Entry : fs::recursive_directory_iterator(Folder)) {
    Listing += Entry.path().string();
    Listing += Entry.is_regular_file() ? ' ' + FileMD5(Entry.path()) : std::string("/");
    Listing += '\n';
  }
  return Listing;
}

std::string Fingerprint(const std::string& Name) {
  if (fs::is_directory(Name)) return Contents(Name);
  return fs::exists(Name) ? FileMD5(Name) : std::string("absent");
}

// Runs Command and, once its process has File mapped, Act; returns the exit
// status.
int RunAndActOnMapped(const std::string& Command, const std::string& File, const std::function<void()>& Act) {
  FILE* Pipe = popen(("echo $$; exec " + Command).c_str(), "r");
  if (Pipe == nullptr) return -1;
  char Line[4096];
  bool Acted = false;
  if (std::fgets(Line, sizeof Line, Pipe) != nullptr) {
    const std::string Maps = "/proc/" + std::string(Line, std::strcspn(Line, "\n")) + "/maps";
    for (int Tries = 0; Tries < 20000 && !Acted; ++Tries) {
      if (ReadFileBytes(Maps).find(File) != std::string::npos) {
        Act();
        Acted = true;
      } else {
        usleep(500);
      }
    }
  }
  while (std::fgets(Line, sizeof Line, Pipe) != nullptr) {
  }
  const int Raw = pclose(Pipe);
  EXPECT_TRUE(Acted) << "the input was never mapped";
  return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
}

std::string CliStderr(const std::string& Message) {
  return Message.empty() ? "" : "nrv-fix: " + ErrorBoxText(Message) + "\n";
}

}  // namespace

TEST(Faults, EachBadFileOrFaultEndsClearlyAndLosesNothing) {
  static const struct {
    const char* What;
    // Prepares the folder and returns the input's name, "" when this machine
    // cannot set the case up; may hold files in State.
    std::function<std::string(const TTempDir& Dir, TCaseState& State)> Prepare;
    // The failure's message, or "" when the run finishes.
    std::function<std::string(const TTempDir& Dir, const TCaseState& State)> Message;
    TOutputState Output;
    const char* LogFile = nullptr;  // "Save Log..." to this file after the run
    // Changes the input while the run reads it: the main form at the
    // engine's first verdict, nrv-fix once it has mapped the input (its input
    // then gets a long sparse tail, so that the run is still reading).
    std::function<void(const std::string& Input)> DuringRun = nullptr;
    // Another program holds the input open exclusively during the run (an
    // open file description lock, which binds root as well as the program
    // run as a child).
    bool LockInput = false;
    // Another program holds the input open for writing, without a lock.
    bool WriteInput = false;
    // nrv-fix's message where it says more than the window's.
    const char* CliMessage = nullptr;
  } kCases[] = {
      {"an empty file",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "empty.zip", "");
         return D / "empty.zip";
       },
       [](const TTempDir&, const TCaseState&) { return std::string(); }, TOutputState::Empty},
      {"a folder given as the input",
       [](const TTempDir& D, TCaseState&) {
         fs::create_directory(D / "folder.zip");
         WriteFileBytes(D / "folder.zip/inside.txt", "kept");
         return D / "folder.zip";
       },
       [](const TTempDir& D, const TCaseState&) {
         return "Cannot open file \"" + D / "folder.zip" + "\". Is a directory";
       },
       TOutputState::Absent},
      {"an input held exclusively by another program",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in.zip", "PK\3\4 locked");
         WriteFileBytes(D / "in_NRV.zip", "old");
         return D / "in.zip";
       },
       [](const TTempDir& D, const TCaseState&) { return "Cannot open file \"" + D / "in.zip" + "\". " + SInUse; },
       TOutputState::Kept, nullptr, nullptr, true},
      {"an output folder that cannot be written to",
       [](const TTempDir& D, TCaseState& S) {
         std::vector<std::string> Names;
         const std::string Input = MakeDamagedSfx(D, Names);
         fs::create_directory(D / "ro");
         fs::rename(Input, D / "ro/setup.exe");
         S.SystemText = MakeUnwritable(D / "ro");
         return S.SystemText.empty() ? std::string() : D / "ro/setup.exe";
       },
       [](const TTempDir& D, const TCaseState& S) {
         return "Cannot create file \"" + D / "ro/setup_NRV.zip" + "\". " + S.SystemText;
       },
       TOutputState::Absent},
      {"a folder standing under the output's name",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         const std::string Input = MakeDamagedSfx(D, Names);
         fs::create_directory(D / "setup_NRV.zip");
         WriteFileBytes(D / "setup_NRV.zip/keep.txt", "kept");
         return Input;
       },
       [](const TTempDir& D, const TCaseState&) {
         return "Cannot create file \"" + D / "setup_NRV.zip" + "\". Is a directory";
       },
       TOutputState::Folder},
      {"an input cut while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&, const TCaseState&) { return std::string(SFileChanged); }, TOutputState::Kept, nullptr,
       [](const std::string& Input) { fs::resize_file(Input, 100); }},
      {"an input that shrinks while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&, const TCaseState&) { return std::string(SFileChanged); }, TOutputState::Kept, nullptr,
       [](const std::string& Input) { fs::resize_file(Input, fs::file_size(Input) - 12000); }},
      {"an input that grows while it is read",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&, const TCaseState&) { return std::string(SFileChanged); }, TOutputState::Kept, nullptr,
       [](const std::string& Input) { fs::resize_file(Input, fs::file_size(Input) + 5); }},
      {"an input held open for writing by a program that takes no lock",
       [](const TTempDir& D, TCaseState&) {
         WriteFileBytes(D / "in.zip", "PK\3\4 being written");
         WriteFileBytes(D / "in_NRV.zip", "old");
         return D / "in.zip";
       },
       [](const TTempDir& D, const TCaseState&) { return "Cannot open file \"" + D / "in.zip" + "\". " + SInUse; },
       TOutputState::Kept, nullptr, nullptr, false, true},
      {"the log saved to a full device",
       [](const TTempDir& D, TCaseState&) {
         std::vector<std::string> Names;
         return MakeDamagedSfx(D, Names);
       },
       [](const TTempDir&, const TCaseState&) { return std::string("Stream write error"); },
       TOutputState::Archive, "/dev/full", nullptr, false, false,
       "Cannot write file \"/dev/full\". No space left on device"},
  };
  RunOnBothFrontEnds<TCaseState>(
      kCases,
      [](const auto& c, TFrontEnd Front) {
        // A change that waits on nrv-fix giving up its lease, which
        // ThreadSanitizer holds back; the main form's run has the same threads.
        return kThreadSanitizer && c.DuringRun && Front == TFrontEnd::NrvFix;
      },
      [](const auto& c, TFrontEnd Front, const TTempDir& Dir, TCaseState& State, const std::string& Input) {
        const std::string Output = FixedFileName(Input);
        const std::string InputBefore = Fingerprint(Input);
        const std::string OutputBefore = Fingerprint(Output);
        const std::string Expected = c.Message(Dir, State);
        bool Changed = false;
        std::unique_ptr<TFileStream> Lock;
        if (c.LockInput) Lock = std::make_unique<TFileStream>(Input, fmOpenReadWrite | fmShareExclusive);
        const int Writer = c.WriteInput ? open(Input.c_str(), O_WRONLY) : -1;

        if (Front == TFrontEnd::MainForm) {
          TFormRig Rig;
          if (c.DuringRun)
            Rig.Form.OnEntryJudged = [&](TObject*, const TEntryFacts&) {
              if (!Changed) c.DuringRun(Input);
              Changed = true;
            };
          SetLeasesEnabled(!(kThreadSanitizer && c.DuringRun));  // as in FixFailureTest.cpp
          std::string Message = Rig.Open(Input);
          SetLeasesEnabled(true);
          if (Message.empty() && c.LogFile) {
            Rig.Dialog.Answer(c.LogFile);
            try {
              Rig.Form.sbtbtn2Click();
            } catch (const Exception& E) {
              Message = E.Message();
            }
          }
          EXPECT_EQ(Message, Expected);
          EXPECT_EQ(Changed, c.DuringRun != nullptr);
          if (Changed) {
            EXPECT_EQ(Rig.Form.mmo1().Count(), 3) << "nothing is reported of a file that changed";
          }
        } else {
          const std::string Errors = Dir / "stderr.txt";
          std::string Command = Quote(NRV_FIX_PROGRAM);
          if (c.LogFile) Command += std::string(" --log ") + Quote(c.LogFile);
          Command += ' ';
          Command += Quote(Input);
          Command += " 2>";
          Command += Quote(Errors);
          int Status = -1;
          if (c.DuringRun) {
            fs::resize_file(Input, fs::file_size(Input) + (int64_t{512} << 20));  // read for a second or so
            Status = RunAndActOnMapped(Command + " >/dev/null", Input, [&] { c.DuringRun(Input); });
            Changed = true;
          } else {
            Shell(Command + " >/dev/null", &Status);
          }
          EXPECT_EQ(ReadFileBytes(Errors), CliStderr(c.CliMessage ? c.CliMessage : Expected));
          EXPECT_EQ(Status, Expected.empty() ? 0 : 1);
        }

        Lock.reset();
        if (Writer >= 0) close(Writer);
        // Folders made read-only for a user other than root are opened again,
        // so that TTempDir can empty them.
        for (const auto& Entry : fs::directory_iterator(Dir.Path()))
          if (Entry.is_directory() && geteuid() != 0)
            fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add);
        if (!Changed) {
          EXPECT_EQ(Fingerprint(Input), InputBefore) << "the input is never changed";
        }
        switch (c.Output) {
          case TOutputState::Absent:
            EXPECT_FALSE(FileExists(Output));
            break;
          case TOutputState::Kept:
          case TOutputState::Folder:
            EXPECT_EQ(Fingerprint(Output), OutputBefore) << "what stood under the output's name stays";
            break;
          case TOutputState::Empty:
            ASSERT_TRUE(fs::is_regular_file(Output));
            EXPECT_EQ(fs::file_size(Output), 0u);
            break;
          case TOutputState::Archive: {
            int Status = -1;
            Shell("unzip -tq " + Quote(Output) + " >/dev/null 2>&1", &Status);
            EXPECT_EQ(Status, 0) << "the rebuilt archive tests clean";
            break;
          }
        }
      });
}
