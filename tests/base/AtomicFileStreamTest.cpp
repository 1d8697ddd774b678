// A new file that takes its name only when complete: what it refuses, what
// it replaces and keeps, and that nothing is left behind without Commit,
// also when a signal ends the program, with and without unnamed
// temporary files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/AtomicFileStream.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/SysUtils.h"
#include "tests/MessageOf.h"

namespace fs = std::filesystem;

namespace {

// Each TEST_P runs twice, with the parameter saying whether unnamed temporary files may be used.
// The members are public because the Prepare functions further down reach Folder, Path and Write
// through a plain AtomicFiles reference.
class AtomicFiles : public ::testing::TestWithParam<bool> {
 public:
  void SetUp() override {
    // This setting outlives the test object, so TearDown puts it back to true for whatever runs
    // next in the same process.
    SetUnnamedTemporaryFiles(GetParam());
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, so leftovers are removed before the folder is made.
    Folder = fs::temp_directory_path() / ("nrv-atomic-" + std::to_string(getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override {
    SetUnnamedTemporaryFiles(true);
    fs::remove_all(Folder);
  }

  std::string Path(const std::string& Name) const { return (Folder / Name).string(); }
  void Write(const std::string& Name, const std::string& Content) const {
    // The unnamed stream is closed at the end of the statement. A writer still open here would
    // make the target count as in use.
    std::ofstream(Path(Name), std::ios::binary) << Content;
  }
  std::string Read(const std::string& Name) const {
    std::ifstream In(Path(Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  // The folder's names, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> All;
    // Directory iteration has no defined order, hence the sort. It does not descend, so a
    // subfolder counts as one name.
    for (const auto& Entry : fs::directory_iterator(Folder)) All.push_back(Entry.path().filename().string());
    std::sort(All.begin(), All.end());
    return All;
  }
  static void Put(TStream& Stream, const std::string& Bytes) {
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  }
  fs::path Folder;
};

const std::string SInUse = "The process cannot access the file because it is being used by another process";

}  // namespace

TEST_P(AtomicFiles, TakesItsNameOnlyOnCommit) {
  Write("out.zip", "old");
  // Under the common umask 022 a new file would get 0644, so 0640 shows whether the mode was
  // really carried over.
  fs::permissions(Path("out.zip"), fs::perms(0640));
  {
    TAtomicFileStream Output(Path("out.zip"));
    Put(Output, "new bytes");
    EXPECT_EQ(Read("out.zip"), "old") << "the target is untouched while the file is written";
    EXPECT_EQ(Names().size(), GetParam() ? 1u : 2u) << "a named temporary file only where there is no other way";
    Output.Commit();
    // Read while Output still exists: Commit itself puts the content in place, not the destructor.
    EXPECT_EQ(Read("out.zip"), "new bytes");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"out.zip"});
  EXPECT_EQ(fs::status(Path("out.zip")).permissions(), fs::perms(0640)) << "the replaced file's permissions";

  {
    TAtomicFileStream Output(Path("new.zip"));
    Put(Output, "first");
    Output.Commit();
  }
  EXPECT_EQ(Read("new.zip"), "first");
}

TEST_P(AtomicFiles, LeavesNothingWithoutCommit) {
  Write("out.zip", "old");
  // One name that exists and one that does not. Both passes expect the same folder, so the second
  // also relies on the first having changed nothing.
  for (const char* Target : {"out.zip", "absent.zip"}) {
    SCOPED_TRACE(Target);
    {
      TAtomicFileStream Output(Path(Target));
      Put(Output, "never to be seen");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"out.zip"});
    EXPECT_EQ(Read("out.zip"), "old");
  }
}

TEST_P(AtomicFiles, FollowsSymbolicLinksToTheFileTheyLeadTo) {
  fs::create_directory(Folder / "real");
  Write("real/out.zip", "old");
  // Both link targets are relative, so they resolve against the link's own folder. The second
  // leads to a name that does not exist yet in a folder that does.
  fs::create_symlink("real/out.zip", Folder / "link.zip");
  fs::create_symlink("real/later.zip", Folder / "dangling.zip");
  for (const char* Link : {"link.zip", "dangling.zip"}) {
    TAtomicFileStream Output(Path(Link));
    Put(Output, std::string("through ") + Link);
    Output.Commit();
  }
  // The link must survive: replacing the name as given would have put a regular file where the
  // link was.
  EXPECT_TRUE(fs::is_symlink(Folder / "link.zip"));
  EXPECT_EQ(Read("real/out.zip"), "through link.zip");
  EXPECT_EQ(Read("real/later.zip"), "through dangling.zip");
}

TEST_P(AtomicFiles, RefusesWhatACreateWouldRefuse) {
  static const struct {
    const char* What;
    // Held and Locked belong to the loop below, so whatever Prepare opens stays open while the
    // stream is tried.
    std::function<void(AtomicFiles& T, std::vector<int>& Held, std::unique_ptr<TFileStream>& Locked)> Prepare;
    const char* Target;
    std::string Reason;
  } kCases[] = {
      {"a folder under the name", [](AtomicFiles& T, auto&, auto&) { fs::create_directory(T.Folder / "out.zip"); },
       "out.zip", "Is a directory"},
      {"a name ending in a slash", [](AtomicFiles&, auto&, auto&) {}, "sub/", "Is a directory"},
      {"a missing folder", [](AtomicFiles&, auto&, auto&) {}, "missing/out.zip", "No such file or directory"},
      {"a pipe under the name", [](AtomicFiles& T, auto&, auto&) { mkfifo(T.Path("out.zip").c_str(), 0644); },
       "out.zip", "Not a regular file"},
      {"a link loop", [](AtomicFiles& T, auto&, auto&) { fs::create_symlink("out.zip", T.Folder / "out.zip"); },
       "out.zip", "Too many levels of symbolic links"},
      {"locked by another holder",
       [](AtomicFiles& T, auto&, auto& Locked) {
         T.Write("out.zip", "old");
         Locked = std::make_unique<TFileStream>(T.Path("out.zip"), fmOpenRead | fmShareDenyWrite);
       },
       "out.zip", SInUse},
      {"open for reading without a lock",
       [](AtomicFiles& T, auto& Held, auto&) {
         T.Write("out.zip", "old");
         // A plain open takes no lock, so a check for locks alone would miss this reader.
         Held.push_back(open(T.Path("out.zip").c_str(), O_RDONLY));
       },
       "out.zip", SInUse},
      {"open for writing without a lock",
       [](AtomicFiles& T, auto& Held, auto&) {
         T.Write("out.zip", "old");
         Held.push_back(open(T.Path("out.zip").c_str(), O_WRONLY));
       },
       "out.zip", SInUse},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    // The cases leave a folder, a pipe, a link or a file under the same name, so each starts from
    // an empty folder.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    std::vector<int> Held;
    std::unique_ptr<TFileStream> Locked;
    c.Prepare(*this, Held, Locked);
    // Taken after Prepare, so what the case set up is part of the expected state. Only names are
    // compared, not contents.
    const auto Before = Names();
    const std::string Target = Path(c.Target);
    // The constructor alone has to refuse; nothing is written or committed.
    EXPECT_EQ(MessageOf([&] { TAtomicFileStream Output(Target); }),
              "Cannot create file \"" + ExpandFileName(Target) + "\". " + c.Reason);
    EXPECT_EQ(Names(), Before) << "nothing made, nothing changed";
    // The vector holds bare descriptors and would not close them; Locked closes its own when it
    // goes out of scope.
    for (int Handle : Held) close(Handle);
  }
}

TEST_P(AtomicFiles, HoldsTheTargetAgainstLockersUntilItIsReplaced) {
  Write("out.zip", "old");
  TAtomicFileStream Output(Path("out.zip"));
  EXPECT_EQ(MessageOf([&] { TFileStream Other(Path("out.zip"), fmOpenReadWrite | fmShareExclusive); }),
            "Cannot open file \"" + Path("out.zip") + "\". " + SInUse);
  Put(Output, "new");
  Output.Commit();
  // Output is still in scope, so this exclusive open succeeds only if Commit has already ended the
  // hold on the name.
  TFileStream After(Path("out.zip"), fmOpenReadWrite | fmShareExclusive);
}

// A child process writes, and a signal ends it before Commit: its handler
// discards, and the default action ends it, as nrv-fix's handler does.
TEST_P(AtomicFiles, ASignalThatEndsTheProgramLeavesNothingBehind) {
  Write("out.zip", "old");
  // The child sends one byte through this pipe once its data is written, so the parent never
  // signals too early.
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    signal(SIGTERM, [](int Signal) {
      DiscardUncommittedFiles();
      // The default action must be back before raise; otherwise the signal would only run this
      // handler again and the child would not end by it.
      signal(Signal, SIG_DFL);
      raise(Signal);
    });
    TAtomicFileStream Output(Path("out.zip"));
    Put(Output, "half");
    [[maybe_unused]] ssize_t Put = write(Ready[1], "x", 1);
    // The child must not return from the test body, or it would carry on running the test program
    // as a second copy.
    for (;;) pause();
  }
  char Byte;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  if (!GetParam()) {
    EXPECT_EQ(Names().size(), 2u) << "the named temporary file exists";
  }
  kill(Child, SIGTERM);
  int Status = 0;
  // Waiting first ensures the handler has finished before the folder is examined.
  waitpid(Child, &Status, 0);
  // The child has to die of the signal itself, which a handler calling exit would not show.
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.zip"});
  EXPECT_EQ(Read("out.zip"), "old");
  close(Ready[0]);
  close(Ready[1]);
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, AtomicFiles, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "Unnamed" : "Named"; });
