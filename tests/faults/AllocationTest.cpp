// Memory that cannot be had, at every step of a fix run: this program's
// operator new fails one allocation chosen by number, and each run is tried
// with each of its allocations failing in turn. Whichever fails, the run
// ends with "Out of memory" (or finishes, where the work could go on
// without it, as without a thread) and never worse: the log is the
// finished run's log cut at the step that failed, an earlier archive stays
// until the new one is whole and in place, and no temporary file is left.
// A failure inside a destructor would end this program.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "app/MainForm.h"
#include "app/ReportTexts.h"
#include "base/Exceptions.h"
#include "tests/support/AppRig.h"

namespace fs = std::filesystem;

namespace {

// Allocations left before the one that fails; below 0 none fails.
std::atomic<int64_t> GAllocationsLeft{-1};
// Allocations made since the count was last read.
std::atomic<int64_t> GAllocations{0};

}  // namespace

// This program's own pair: what it allocates with malloc it frees with free
// (the compiler, seeing free after new, would warn of a mismatch).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t Size) {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (GAllocationsLeft.load(std::memory_order_relaxed) >= 0 && GAllocationsLeft.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* Block = std::malloc(Size != 0 ? Size : 1)) return Block;
  throw std::bad_alloc();
}
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }

TEST(Allocation, EveryAllocationOfARunMayFail) {
  for (const TJudge Judge : {TJudge::jdStructure, TJudge::jdDeep}) {
    SCOPED_TRACE(Judge == TJudge::jdStructure ? "structural judge" : "deep judge");
    TTempDir Dir;
    std::vector<std::string> Names;
    const std::string Input = MakeDamagedSfx(Dir, Names);
    const std::string Output = Dir / "setup_NRV.zip";

    // The finished run: its log, its archive, and how many allocations it makes.
    std::vector<std::string> Whole;
    std::string Archive;
    int64_t Allocations = 0;
    {
      TFormRig Rig;
      Rig.Form.Options.Judge = Judge;
      GAllocations = 0;
      Rig.Form.Fix(Input);
      Allocations = GAllocations;
      Whole = Untimed(Rig.Form.mmo1().Lines());
      Archive = ReadFileBytes(Output);
    }
    const size_t Entries = Whole.size() - 19;
    ASSERT_GT(Allocations, 100);

    int Failed = 0;
    for (int64_t Failing = 0; Failing < Allocations + 10; ++Failing) {
      SCOPED_TRACE("allocation " + std::to_string(Failing));
      WriteFileBytes(Output, "an earlier archive");
      TFormRig Rig;
      Rig.Form.Options.Judge = Judge;
      const std::vector<std::string> Before = Untimed(Rig.Form.mmo1().Lines());
      std::string Message;
      GAllocationsLeft = Failing;
      try {
        Rig.Form.Fix(Input);
      } catch (const Exception& E) {
        Message = E.Message();
      }
      GAllocationsLeft = -1;
      const std::vector<std::string> Log = Untimed(Rig.Form.mmo1().Lines());
      if (Message.empty()) {
        ASSERT_EQ(Log, Whole) << "a run that finishes is whole";
        ASSERT_EQ(ReadFileBytes(Output), Archive);
        continue;
      }
      ++Failed;
      ASSERT_EQ(Message, SOutOfMemory);
      // Before the log is cleared (deriving the output's name) it stays as
      // it was; after, it is the whole log cut short.
      if (Log != Before) {
        ASSERT_LE(Log.size(), Whole.size()) << "(whole when the status line failed)";
        ASSERT_TRUE(std::equal(Log.begin(), Log.end(), Whole.begin())) << "the log is cut, nothing lost or moved";
      }
      ASSERT_EQ(Rig.Form.StatusText(), SStatusRunning);
      ASSERT_EQ(Rig.Form.ComponentCount(), 1) << "the engine was released";
      const std::string Now = ReadFileBytes(Output);
      if (Log.size() < 9 + Entries) {
        ASSERT_EQ(Now, "an earlier archive");
      } else if (Log.size() > 9 + Entries) {
        ASSERT_EQ(Now, Archive) << "in place before line 10";
      } else {
        ASSERT_TRUE(Now == Archive || Now == "an earlier archive");
      }
      for (const auto& Entry : fs::directory_iterator(Dir.Path()))
        ASSERT_EQ(Entry.path().filename().string().find(".nrv-"), std::string::npos);
    }
    EXPECT_GT(Failed, Allocations / 2) << "most allocations are needed";
  }
}
