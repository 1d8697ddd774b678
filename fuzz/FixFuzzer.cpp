// libFuzzer target: runs the salvage engine over every input, with each of
// its two judges, and aborts on any broken promise. Each input is fixed four
// times per judge on one engine object: into a memory stream (the reports and
// the archive are read back field by field and held, for the structural
// judge, against a plain rescan of the image, and for the deep judge against
// the cursor rules and zlib's decoding of every kept entry), again into a
// probe that forbids anything but appending (same reports, same bytes), into
// a probe that fills up part way (EWriteError, the bytes so far kept), and
// with a handler that throws part way (the exception passes, and nothing is
// written, or with the deep judge, which writes each entry it keeps as it
// goes, nothing but the archive's beginning). The last two, whose promises
// hold whatever the bytes, run on one input in four, picked by a hash of the
// input so that every crash reproduces.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "base/MemoryStream.h"
#include "engine/Mendora.h"
#include "fuzz/ArchiveCheck.h"
#include "fuzz/DeepCheck.h"
#include "fuzz/ProbeStream.h"
#include "fuzz/ScanModel.h"

namespace {

using TReports = std::vector<std::pair<std::string, bool>>;

[[noreturn]] void Broken(const std::string& What) {
  std::fprintf(stderr, "broken promise: %s\n", What.c_str());
  std::abort();
}

void Require(bool Holds, const char* What) {
  if (!Holds) Broken(What);
}

struct THandlerStop {};  // what the throwing handler throws

// Records every report and, at each one, that nothing has been written yet.
struct TRecorder {
  TReports Reports;
  std::vector<TDeepReportRecord> Judged;
  TStream* Output = nullptr;
  size_t StopAt = SIZE_MAX;  // throw at this report
  bool ReportsFirst = true;   // every report comes before the first write (the structural judge)

  void FileFound(TObject*, const std::string& Filename, bool FileInfoIsOK) {
    Require(!ReportsFirst || Output->Position() == 0, "a report came after the first write");
    if (Reports.size() == StopAt) throw THandlerStop{};
    Reports.emplace_back(Filename, FileInfoIsOK);
  }
  void EntryJudged(TObject*, const TEntryReport& Report) {
    Require(Judged.size() + 1 == Reports.size() && Reports.back().first == Report.Filename &&
                Reports.back().second == Report.OK && (Report.Reason == nullptr) == Report.OK,
            "a verdict other than the one just reported");
    Judged.push_back(
        {Report.Offset, std::string(Report.Filename), Report.OK, Report.Reason ? Report.Reason : "", Report.Proved,
         Report.Witness != nullptr});
  }
  void Clear() {
    Reports.clear();
    Judged.clear();
  }
};

void CheckReports(const std::vector<uint8_t>& Image, const std::vector<TModelEntry>& Expected,
                  const TReports& Reports) {
  if (Reports.size() != Expected.size())
    Broken("reported " + std::to_string(Reports.size()) + " entries, expected " + std::to_string(Expected.size()));
  for (size_t I = 0; I < Reports.size(); ++I) {
    const auto& [Filename, Ok] = Reports[I];
    const auto& Entry = Expected[I];
    const std::string Where = " at report " + std::to_string(I) + " (position " + std::to_string(Entry.Position) + ")";
    if (Ok != Entry.Intact) Broken("verdict" + Where);
    if (Entry.NameOutside) {
      // Whatever the engine reports here must come from inside the image.
      const size_t NameStart = static_cast<size_t>(Entry.Position) + kLocalHeaderSize;
      if (Filename.size() > Image.size() - NameStart ||
          std::memcmp(Filename.data(), Image.data() + NameStart, Filename.size()) != 0)
        Broken("name of an entry whose name runs past the image" + Where);
    } else if (Filename != Entry.Filename) {
      Broken("name" + Where);
    }
  }
}

// A cheap, stable mix of the input that picks where the later runs fail.
uint64_t Mix(const uint8_t* Data, size_t Size) {
  uint64_t Hash = 1469598103934665603ULL;
  for (size_t I = 0; I < Size; ++I) Hash = (Hash ^ Data[I]) * 1099511628211ULL;
  return Hash;
}

// Runs 2 to 4 for the judge set on Engine, whose first run gave First and
// Archive.
void RunAgain(TMendora& Engine, TMemoryStream& Input, TRecorder& Recorder, const TRecorder& First,
              const std::vector<uint8_t>& Archive, uint64_t Hash) {
  // 2. Again on the same object, into a stream that may only be appended to.
  {
    TProbeStream Probe;
    Recorder.Clear();
    Recorder.Output = &Probe;
    Engine.Fix(&Input, &Probe);
    Require(Recorder.Reports == First.Reports && Recorder.Judged == First.Judged, "a second run reported differently");
    Require(Probe.Bytes() == Archive, "a second run wrote a different archive");
  }

  const bool FailureRuns = (Hash & 3) == 0;

  // 3. Into a stream that fills up before the archive is whole.
  if (FailureRuns && !Archive.empty()) {
    const int64_t Limit = static_cast<int64_t>((Hash >> 2) % Archive.size());
    TProbeStream Probe(Limit);
    Recorder.Clear();
    Recorder.Output = &Probe;
    bool Raised = false;
    try {
      Engine.Fix(&Input, &Probe);
    } catch (const EWriteError& E) {
      Raised = E.Message() == "Stream write error";
    }
    Require(Raised, "a short write did not raise \"Stream write error\"");
    Require(Probe.Bytes().size() == static_cast<size_t>(Limit) &&
                std::equal(Probe.Bytes().begin(), Probe.Bytes().end(), Archive.begin()),
            "a short write lost or changed the bytes before it");
  }

  // 4. With a handler that throws at one of the reports.
  if (FailureRuns && !First.Reports.empty()) {
    TProbeStream Probe;
    Recorder.Clear();
    Recorder.Output = &Probe;
    Recorder.StopAt = (Hash >> 32) % First.Reports.size();
    bool Raised = false;
    try {
      Engine.Fix(&Input, &Probe);
    } catch (const THandlerStop&) {
      Raised = true;
    }
    Recorder.StopAt = SIZE_MAX;
    Require(Raised, "the handler's exception did not reach the caller");
    Require(Recorder.Reports.size() == (Hash >> 32) % First.Reports.size(), "reports went on after the handler threw");
    // The deep judge writes each entry it keeps right after its report:
    // what it wrote before the handler threw is the archive's beginning.
    Require(Probe.Bytes().size() <= Archive.size() &&
                std::equal(Probe.Bytes().begin(), Probe.Bytes().end(), Archive.begin()) &&
                (!Recorder.ReportsFirst || Probe.Bytes().empty()),
            "bytes were written after the handler threw, or other than the archive's");
  }
}

// Run 1 into a memory stream; returns the archive written.
std::vector<uint8_t> RunFirst(TMendora& Engine, TMemoryStream& Input, TRecorder& Recorder) {
  TMemoryStream Output;
  Recorder.Clear();
  Recorder.Output = &Output;
  Engine.Fix(&Input, &Output);
  const auto* Written = static_cast<const uint8_t*>(Output.Memory());
  return std::vector<uint8_t>(Written, Written + Output.Size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> Image(Data, Data + Size);
  const uint64_t Hash = Mix(Data, Size);

  TMemoryStream Input;
  Input.WriteBuffer(Image.data(), static_cast<int64_t>(Image.size()));
  const int64_t InputPosition = static_cast<int64_t>(Size / 2);  // anywhere: the engine must not move it
  Input.SetPosition(InputPosition);
  const void* Block = Input.Memory();
  auto InputUnchanged = [&] {
    Require(Input.Memory() == Block && Input.Size() == static_cast<int64_t>(Size) && Input.Position() == InputPosition,
            "the input stream was changed");
    Require(Size == 0 || std::memcmp(Input.Memory(), Data, Size) == 0, "the input image was changed");
  };

  TComponent Owner(nullptr);
  auto* Engine = new TMendora(&Owner);
  TRecorder Recorder;
  Engine->OnFileFound = BindFileFound(&Recorder, &TRecorder::FileFound);
  Engine->OnEntryJudged = [&Recorder](TObject* Sender, const TEntryReport& Report) {
    Recorder.EntryJudged(Sender, Report);
  };

  // The structural judge, held against the plain rescan.
  {
    const auto Archive = RunFirst(*Engine, Input, Recorder);
    InputUnchanged();
    const auto Expected = ModelScan(Image.data(), Image.size());
    CheckReports(Image, Expected, Recorder.Reports);
    if (auto Error = CheckRebuiltArchive(Image, Expected, Archive); !Error.empty()) Broken("archive: " + Error);
    const TRecorder First = Recorder;
    RunAgain(*Engine, Input, Recorder, First, Archive, Hash);
  }

  // The deep judge, on the same object. Inputs this small are proved on the
  // caller's thread unless threads are asked for, as they are for one input
  // in eight: starting threads under the sanitizers costs milliseconds.
  Engine->Judge = TJudge::jdDeep;
  Recorder.ReportsFirst = false;
  Engine->ProofThreads = (Hash >> 40) % 8 == 0 ? 2 : 0;
  {
    const auto Archive = RunFirst(*Engine, Input, Recorder);
    InputUnchanged();
    if (auto Error = CheckDeepArchive(Image, Recorder.Judged, Archive); !Error.empty()) Broken("deep archive: " + Error);
    const TRecorder First = Recorder;
    RunAgain(*Engine, Input, Recorder, First, Archive, Hash);
  }

  InputUnchanged();
  return 0;  // Owner releases the engine
}
