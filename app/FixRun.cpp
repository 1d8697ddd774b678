// The fix run ("Open..." and Fix): from the chosen file to the last report
// line.
//
// What the log shows and what the disk holds follow the one-thread run of
// the window step by step, also when the run fails: lines 1 to 3, the
// input's digest (line 4) before any output exists, lines 5 to 9, the entry
// lines, the new archive complete and in place, lines 10 to 13, the
// archive's digest read back from the file (line 14), the rest. A failure
// ends the log at the line of the step that failed.
//
// Inside that order the work overlaps where it can. The input is opened
// once and mapped; its digest is taken on a second thread while the engine
// salvages the same bytes, and the entry lines wait (a bounded amount of
// them) until the digest has let lines 4 to 9 out. Without a second thread
// the digest is taken first, as the one-thread run takes it.
//
// The archive is written to a temporary file that takes its name only when
// the salvage and the input's digest have succeeded, so a failed or
// interrupted run leaves an earlier archive of that name as it was. The
// input is let go (mapping, lock, lease) as soon as the salvage and its
// digest are done.
//
// A file that cannot be mapped, and in the window a file too large for a
// memory image, is read whole into memory instead, each step after the
// other. Pipes (nrv-fix's "-" and the like) are read whole first. The parts
// of a split archive are joined first into an anonymous file, which is
// mapped.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "app/MainForm.h"
#include "app/OutputName.h"
#include "app/ProductSettings.h"
#include "app/ReportTexts.h"
#include "app/SplitParts.h"
#include "base/AtomicFileStream.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/MappedFileStream.h"
#include "base/MemoryStream.h"
#include "base/SysUtils.h"
#include "engine/Mendora.h"
#include "engine/PartialRun.h"
#include "facts/FileDigest.h"
#include "facts/MD5.h"
#include "facts/dcFileInfo.h"

namespace {

// Set by Interrupt, possibly from a signal handler; taken by the run that
// stops.
std::atomic<bool> GInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Whatever is not a regular file is refused before it is opened: opening a
// device can have effects of its own, and opening a pipe waits for a
// writer. Pipes are opened where they are read as streams.
std::unique_ptr<TFileStream> OpenInputFile(const std::string& InputName, bool Streams) {
  if (Streams && InputName == "-") {
    const int Handle = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (Handle < 0) throw EFOpenError(InputName, errno);
    return std::make_unique<TFileStream>(Handle, InputName);
  }
  struct stat Facts {};
  if (stat(InputName.c_str(), &Facts) == 0 && !S_ISREG(Facts.st_mode) && !S_ISDIR(Facts.st_mode) &&
      !(Streams && S_ISFIFO(Facts.st_mode)))
    throw EFOpenError(InputName, kErrorNotRegularFile);
  return std::make_unique<TFileStream>(InputName, fmOpenRead | fmShareDenyWrite);
}

// A pipe's bytes, up to the end or the largest memory image. Throws
// EReadError, EOutOfMemory, or EStreamError beyond the largest image.
std::unique_ptr<TMemoryStream> ReadWhole(TFileStream& File) {
  auto Image = std::make_unique<TMemoryStream>();
  std::vector<char> Piece(size_t{1} << 20);
  for (;;) {
    const int64_t Got = File.Read(Piece.data(), static_cast<int64_t>(Piece.size()));
    if (Got <= 0) break;
    Image->WriteBuffer(Piece.data(), Got);
  }
  Image->SetPosition(0);
  return Image;
}

// Replacing the output must not destroy the input, which its name may lead
// to (a symbolic or hard link): such an output is refused as a file in use,
// before anything is created.
void RefuseOutputOnInput(const std::string& InputName, const std::string& OutputName) {
  struct stat Input {}, Output {};
  if (stat(InputName.c_str(), &Input) != 0 || stat(OutputName.c_str(), &Output) != 0) return;
  if (Input.st_dev == Output.st_dev && Input.st_ino == Output.st_ino)
    throw EFCreateError(OutputName, kErrorSharingViolation);
}

}  // namespace

// The input of a run: the file, open and locked against writers, and its
// image, mapped or (a pipe) read whole. The mapping goes before the file.
class TMainForm::TInput {
 public:
  std::unique_ptr<TFileStream> File;
  std::unique_ptr<TMappedFileStream> Mapped;
  std::unique_ptr<TMemoryStream> Read;

  bool Joined = false;  // File holds a split archive's parts, joined

  TCustomMemoryStream& Image() { return Mapped ? static_cast<TCustomMemoryStream&>(*Mapped) : *Read; }
  bool Changed() { return Mapped && Mapped->FileChanged(); }
  void Release() {
    Mapped.reset();
    Read.reset();
    File.reset();
  }
};

void TMainForm::Interrupt() { GInterrupted.store(true); }

void TMainForm::CheckInterrupted() {
  if (GInterrupted.exchange(false)) throw EAbort();
}

void TMainForm::sbtbtn1Click(TObject*) {
  std::string InputName;
  if (!FOpenDialog.Execute(InputName)) return;
  Fix(InputName);
}

void TMainForm::Fix(const std::string& InputName) {
  try {
    Run(InputName);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();  // the engine's own allocations fail with the memory manager's message
  }
}

void TMainForm::Run(const std::string& InputName) {
  SetStatusText(SStatusRunning);
  FEntriesOK = 0;
  FEntriesReported = 0;
  const std::string FixedName = Options.OutputName.empty() ? FixedFileName(InputName) : Options.OutputName;
  FLog.Clear();
  FLastRun = TRunFacts{};
  FLastRun.InputName = InputName;
  FLastRun.OutputName = FixedName;

  FLog.Add(SRunStarted + DateTimeText(FLastRun.Started));
  FLog.Add(SSeparator);
  FLog.Add(SCorruptedName + InputName);
  CheckInterrupted();

  TInput Input;
  if (const std::vector<std::string> Parts = Options.JoinSplits ? SplitParts(InputName) : std::vector<std::string>();
      !Parts.empty()) {
    Input.File = JoinParts(Parts);
    Input.Joined = true;
    Input.Mapped = TMappedFileStream::Map(*Input.File);
    if (!Input.Mapped) Input.Read = ReadWhole(*Input.File);
    RunOverlapped(Input, FixedName);
    SetStatusText(SStatusFinished);
    return;
  }
  Input.File = OpenInputFile(InputName, Options.ReadStreams);
  struct stat Facts {};
  if (fstat(Input.File->Handle(), &Facts) != 0) throw EFOpenError(InputName, errno);
  if (S_ISREG(Facts.st_mode)) {
    if (Options.AnySize || Facts.st_size <= TMemoryStream::kMaxSize) Input.Mapped = TMappedFileStream::Map(*Input.File);
    if (!Input.Mapped) {
      Input.Release();
      RunLoaded(InputName, FixedName);
      SetStatusText(SStatusFinished);
      return;
    }
  } else if (Options.ReadStreams && (S_ISFIFO(Facts.st_mode) || S_ISSOCK(Facts.st_mode))) {
    Input.Read = ReadWhole(*Input.File);
  } else {
    throw EFOpenError(InputName, kErrorNotRegularFile);
  }
  RunOverlapped(Input, FixedName);
  SetStatusText(SStatusFinished);
}

std::unique_ptr<TMendora> TMainForm::NewEngine() {
  // Owned by the form like every component, but released by the run.
  std::unique_ptr<TMendora> Engine(new TMendora(this));
  Engine->OnFileFound = BindFileFound(this, &TMainForm::FileFound);
  Engine->OnEntryJudged = [this](TObject*, const TEntryReport& Report) { EntryJudged(Report); };
  Engine->Judge = Options.Judge;
  Engine->Password = Options.Password;
  Engine->OnProgress = [this](TObject*, TEnginePhase Phase, int64_t Done, int64_t Total) {
    CheckInterrupted();
    if (OnProgress)
      OnProgress(this, Phase == TEnginePhase::epScan ? TRunPhase::rpScan : TRunPhase::rpWrite, Done, Total);
  };
  return Engine;
}

TMainForm::TPartialGuard TMainForm::BeginPartial(TCustomMemoryStream& Image) {
  if (!Options.PartialFolder.empty()) {
    FPartial = std::make_unique<TPartialRun>(Options.PartialFolder, Options.PartialPrefix,
                                             static_cast<const uint8_t*>(Image.Memory()), Image.Size(), GInterrupted);
    FPartial->OnLimit = [this](const std::string& Text) {
      if (OnPartialLimit) OnPartialLimit(this, Text);
    };
  }
  return TPartialGuard{*this};
}

TMainForm::TPartialGuard::~TPartialGuard() { Form.FPartial.reset(); }

std::unique_ptr<TAtomicFileStream> TMainForm::CreateOutput(const std::string& InputName,
                                                           const std::string& FixedName) {
  // A name such as /dev/stdin may lead to a file, but its archive beside it
  // would lie among the devices.
  if (InSystemFolder(ExpandFileName(FixedName))) throw EFCreateError(FixedName, kErrorSystemFolder);
  RefuseOutputOnInput(InputName, FixedName);
  return std::make_unique<TAtomicFileStream>(FixedName);
}

void TMainForm::Commit(TAtomicFileStream& Output) {
  if (OnBeforeCommit) OnBeforeCommit(this);
  CheckInterrupted();
  Output.Commit();
}

void TMainForm::RunOverlapped(TInput& Input, const std::string& FixedName) {
  const std::string& InputName = FLastRun.InputName;
  TCustomMemoryStream& Image = Input.Image();
  int64_t InputSize = Image.Size();  // standard input's and a pipe's: what was read
  if (Input.Mapped && InputName != "-" && !Input.Joined) {
    FFinfo1->SetFILENAME(InputName);
    InputSize = FFinfo1->FileSize();
  }
  FNames.Begin(Image.Size());

  std::atomic<int64_t> InputHashed{0};
  std::atomic<bool> StopDigest{false};
  TBackgroundTask<std::string> InputDigest([&Image, &InputHashed, &StopDigest] {
    return BytesMD5(Image.Memory(), Image.Size(), &InputHashed, &StopDigest);
  });
  // On every way out, the digest is stopped early and its thread joined
  // before the image goes; the entry lines no longer wait.
  struct TCleanUp {
    TMainForm& Form;
    std::atomic<bool>& StopDigest;
    TBackgroundTask<std::string>& Digest;
    ~TCleanUp() {
      StopDigest = true;
      Digest.Join();
      Form.FHolding = false;
      Form.FHeldLines.clear();
      Form.FHeldBytes = 0;
      Form.FOnHeldFull = nullptr;
    }
  } CleanUp{*this, StopDigest, InputDigest};

  // Lines 4 to 9 once the input's digest is known, then the entry lines that
  // waited for them. A file that changed meanwhile ends the run here: its
  // digest and its entries may be of no one file.
  bool HeaderWritten = false;
  auto WriteHeader = [&] {
    if (HeaderWritten) return;
    const std::string InputMD5 = AwaitDigest(InputDigest, TRunPhase::rpInputDigest, InputHashed, Image.Size());
    if (Input.Changed()) throw EStreamError(SFileChanged);
    HeaderWritten = true;  // once, also when writing it fails half way
    FHolding = false;
    WriteInputLines(InputMD5, InputSize, FixedName);
    std::vector<std::string> Held = std::move(FHeldLines);
    FHeldLines.clear();
    FHeldBytes = 0;
    for (const std::string& Line : Held) FLog.Add(Line);
  };
  if (InputDigest.OnThread()) {
    FHolding = true;
    FOnHeldFull = WriteHeader;
  } else {
    WriteHeader();
  }

  std::unique_ptr<TMendora> Engine;
  std::unique_ptr<TAtomicFileStream> Output;
  try {
    Engine = NewEngine();
    Output = CreateOutput(InputName, FixedName);
    const TPartialGuard Partial = BeginPartial(Image);
    Engine->Fix(&Image, Output.get());
  } catch (const EAbort&) {
    throw;
  } catch (...) {
    WriteHeader();  // the failure comes after what was known before it
    throw;
  }

  // The archive's digest, read back from the file as written (through a
  // descriptor that only reads) beside what is left of the input's; line 14
  // takes it if the file under the name is still this one then.
  TWrittenOutput Written{*Output};
  std::atomic<bool> StopOutputDigest{false};
  std::optional<TBackgroundTask<std::string>> OutputDigest;
  if (Written.Reading >= 0) {
    OutputDigest.emplace([&Written, &StopOutputDigest] {
      return DescriptorMD5(Written.Reading, &Written.Hashed, &StopOutputDigest);
    });
    Written.Digest = &*OutputDigest;
  }
  struct TStopOutputDigest {
    std::atomic<bool>& Stop;
    std::optional<TBackgroundTask<std::string>>& Digest;
    ~TStopOutputDigest() {
      Stop = true;
      if (Digest) Digest->Join();
    }
  } StopOutput{StopOutputDigest, OutputDigest};

  WriteHeader();
  if (Input.Changed()) throw EStreamError(SFileChanged);  // changed after the header was written
  Input.Release();
  Commit(*Output);
  Output.reset();  // nobody writes to it any more
  WriteClosingLines(FixedName, Written.Size, &Written);
}

void TMainForm::RunLoaded(const std::string& InputName, const std::string& FixedName) {
  FFinfo1->SetFILENAME(InputName);
  const int64_t InputSize = FFinfo1->FileSize();
  std::string InputMD5;
  {
    std::atomic<int64_t> Hashed{0};
    TBackgroundTask<std::string> Digest([&InputName, &Hashed] { return FileMD5(InputName, &Hashed); });
    InputMD5 = AwaitDigest(Digest, TRunPhase::rpInputDigest, Hashed, InputSize);
  }
  WriteInputLines(InputMD5, InputSize, FixedName);
  FNames.Begin(InputSize);
  std::unique_ptr<TMendora> Engine = NewEngine();
  std::unique_ptr<TAtomicFileStream> Output = CreateOutput(InputName, FixedName);
  {
    auto Image = std::make_unique<TMemoryStream>();
    Image->LoadFromFile(InputName);
    const TPartialGuard Partial = BeginPartial(*Image);
    Engine->Fix(Image.get(), Output.get());
  }
  const int64_t OutputSize = Output->Size();
  Commit(*Output);
  Output.reset();
  WriteClosingLines(FixedName, OutputSize, nullptr);
}

std::string TMainForm::AwaitDigest(TBackgroundTask<std::string>& Digest, TRunPhase Phase,
                                   const std::atomic<int64_t>& Done, int64_t Total) {
  CheckInterrupted();
  if (Digest.OnThread())
    while (!Digest.WaitFor(std::chrono::milliseconds(100))) {
      CheckInterrupted();
      if (OnProgress) OnProgress(this, Phase, Done, Total);
    }
  return Digest.Get();
}

void TMainForm::WriteInputLines(const std::string& InputMD5, int64_t InputSize, const std::string& FixedName) {
  FLastRun.InputMD5 = InputMD5;
  FLastRun.InputSize = InputSize;
  FLog.Add(SInputMD5 + InputMD5);
  FLog.Add(SInputSize + std::to_string(InputSize) + SBytes);
  FLog.Add(SSeparator);
  FLog.Add(SFixedName + FixedName);
  FLog.Add(SSeparator);
  FLog.Add("");
}

TMainForm::TWrittenOutput::TWrittenOutput(TFileStream& Output) {
  if (fstat(Output.Handle(), &Facts) != 0) Facts = {};
  Size = Facts.st_size;
  const std::string Self = "/proc/self/fd/" + std::to_string(Output.Handle());
  Reading = open(Self.c_str(), O_RDONLY | O_CLOEXEC);  // -1 without /proc: no digest ahead
}

TMainForm::TWrittenOutput::~TWrittenOutput() {
  if (Reading >= 0) close(Reading);
}

bool TMainForm::TWrittenOutput::IsFile(const struct stat& Now) const {
  return Now.st_dev == Facts.st_dev && Now.st_ino == Facts.st_ino && Now.st_size == Facts.st_size &&
         Now.st_mtim.tv_sec == Facts.st_mtim.tv_sec && Now.st_mtim.tv_nsec == Facts.st_mtim.tv_nsec;
}

void TMainForm::WriteClosingLines(const std::string& FixedName, int64_t OutputSize, TWrittenOutput* Written) {
  FLog.Add("");
  FLog.Add(SSeparator);
  FLog.Add(EntriesFoundText(FEntriesOK, FEntriesReported));
  FLog.Add(SFixedName + FixedName);
  // Read back as anybody would read it: the file under its name, opened for
  // reading while nobody may write to it (EFOpenError when somebody holds
  // it). The digest already taken of the file as written serves while it is
  // that very file, unchanged.
  if (OnProgress) OnProgress(this, TRunPhase::rpOutputDigest, 0, OutputSize);
  TFileStream Output(FixedName, fmOpenRead | fmShareDenyWrite);
  struct stat Now {};
  if (Written != nullptr && fstat(Output.Handle(), &Now) == 0 && Written->IsFile(Now)) {
    FLastRun.OutputMD5 = AwaitDigest(*Written->Digest, TRunPhase::rpOutputDigest, Written->Hashed, OutputSize);
  } else {
    std::atomic<int64_t> Hashed{0};
    TBackgroundTask<std::string> Digest([&Output, &Hashed] { return DescriptorMD5(Output.Handle(), &Hashed); });
    FLastRun.OutputMD5 = AwaitDigest(Digest, TRunPhase::rpOutputDigest, Hashed, OutputSize);
  }
  FLog.Add(SFixedMD5 + FLastRun.OutputMD5);
  FFinfo1->SetFILENAME(FixedName);
  FLastRun.OutputSize = FFinfo1->FileSize();
  FLog.Add(SFixedSize + std::to_string(FLastRun.OutputSize) + SBytes);
  FLog.Add(SRunFinished + DateTimeText(FLastRun.Finished));
  FLastRun.HasFinished = true;
  FLog.Add(SSeparator);
  FLog.Add(std::string(SLogCreated) + SWebAddress);
  FLog.Add(SSeparator);
}
