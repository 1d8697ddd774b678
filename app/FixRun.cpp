// The fix run: "Open...", from the chosen file to the last report line.
//
// The input is opened once and mapped; its digest is taken on a second thread
// while the engine salvages the same bytes, and the output's digest is taken
// on that thread again once the output is closed. The report keeps its order:
// lines 4 to 9 wait for the input's digest, and the entry lines wait for them.
// A file that cannot be mapped, and in the window a file too large for a
// memory image, is read as a whole into memory instead, one step after the
// other.

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <new>

#include "app/MainForm.h"
#include "app/OutputName.h"
#include "app/ProductSettings.h"
#include "app/ReportTexts.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/MappedFileStream.h"
#include "base/MemoryStream.h"
#include "base/SysUtils.h"
#include "engine/Mendora.h"
#include "facts/FileDigest.h"
#include "facts/MD5.h"
#include "facts/dcFileInfo.h"

namespace {

// Creating the output cuts it to length 0. When its name leads to the input
// itself (a symbolic or hard link), that would destroy the input, so the
// output is refused as a file in use, before anything is created.
void RefuseOutputOnInput(const std::string& InputName, const std::string& OutputName) {
  struct stat Input {}, Output {};
  if (stat(InputName.c_str(), &Input) != 0 || stat(OutputName.c_str(), &Output) != 0) return;
  if (Input.st_dev == Output.st_dev && Input.st_ino == Output.st_ino)
    throw EFCreateError(OutputName, kErrorSharingViolation);
}

// Leaves the output as a failed load leaves it: there, 0 bytes long. Whoever
// holds it meanwhile keeps it as it is.
void CutToNothing(const std::string& OutputName) {
  try {
    TFileStream Cut(OutputName, fmCreate);
  } catch (const EStreamError&) {
  }
}

}  // namespace

void TMainForm::sbtbtn1Click(TObject*) {
  std::string InputName;
  if (!FOpenDialog.Execute(InputName)) return;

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

  FLog.Add("Archive test and fix started: " + DateTimeText(FLastRun.Started));
  FLog.Add(SSeparator);
  FLog.Add("Corrupted file name: " + InputName);

  // Read with others allowed to read but not to write, as the digest reads it.
  auto Input = std::make_unique<TFileStream>(InputName, fmOpenRead | fmShareDenyWrite);
  std::unique_ptr<TMappedFileStream> Image;
  if (Options.AnySize || Input->Size() <= TMemoryStream::kMaxSize) Image = TMappedFileStream::Map(*Input);
  if (Image) {
    RunMapped(InputName, FixedName, *Image);
  } else {
    Input.reset();
    RunLoaded(InputName, FixedName);
  }
  SetStatusText(SStatusFinished);
}

TMendora* TMainForm::NewEngine() {
  // Owned by the form like every component, but released by the run.
  auto* Engine = new TMendora(this);
  Engine->OnFileFound = BindFileFound(this, &TMainForm::FileFound);
  Engine->OnEntryJudged = OnEntryJudged;
  Engine->Judge = Options.Judge;
  if (OnProgress)
    Engine->OnProgress = [this](TObject*, TEnginePhase Phase, int64_t Done, int64_t Total) {
      OnProgress(this, Phase == TEnginePhase::epScan ? TRunPhase::rpScan : TRunPhase::rpWrite, Done, Total);
    };
  return Engine;
}

void TMainForm::RunMapped(const std::string& InputName, const std::string& FixedName, TMappedFileStream& Image) {
  FFinfo1->SetFILENAME(InputName);
  const int64_t InputSize = FFinfo1->FileSize();
  std::atomic<int64_t> InputHashed{0}, OutputHashed{0};
  std::future<std::string> InputDigest = std::async(std::launch::async, [&Image, &InputHashed] {
    return BytesMD5(Image.Memory(), Image.Size(), &InputHashed);
  });
  std::future<std::string> OutputDigest;

  // Until lines 4 to 9 are written, the entry lines wait.
  std::vector<std::string> EntryLines;
  FHeldEntryLines = &EntryLines;
  struct TRelease {
    std::vector<std::string>*& Held;
    ~TRelease() { Held = nullptr; }
  } Release{FHeldEntryLines};

  bool OutputCreated = false;
  // Lines 4 to 9 and the entry lines so far, once the input's digest is
  // known, unless the input changed: then the output is cut back to nothing,
  // as when a load fails, and the run fails.
  auto WriteHeader = [&] {
    const std::string InputMD5 = AwaitDigest(InputDigest, TRunPhase::rpInputDigest, InputHashed, Image.Size());
    if (Image.FileChanged()) {
      if (OutputDigest.valid()) OutputDigest.wait();
      if (OutputCreated) CutToNothing(FixedName);
      throw EStreamError(SFileChanged);
    }
    WriteInputLines(InputMD5, InputSize, FixedName);
    FHeldEntryLines = nullptr;
    for (const std::string& Line : EntryLines) FLog.Add(Line);
  };

  std::unique_ptr<TMendora> Engine(NewEngine());
  int64_t OutputSize = 0;
  try {
    RefuseOutputOnInput(InputName, FixedName);
    TFileStream Output(FixedName, fmCreate);  // new or cut to 0, held exclusively
    OutputCreated = true;
    Engine->Fix(&Image, &Output);
    OutputSize = Output.Size();
  } catch (...) {
    WriteHeader();  // the failure comes after what was known before it
    throw;
  }
  // The output is closed: its digest is read back beside what is left of the
  // input's.
  if (OnProgress) OnProgress(this, TRunPhase::rpOutputDigest, 0, OutputSize);
  OutputDigest = std::async(std::launch::async, [&FixedName, &OutputHashed] { return FileMD5(FixedName, &OutputHashed); });
  WriteHeader();
  WriteClosingLines(FixedName, [&] {
    return AwaitDigest(OutputDigest, TRunPhase::rpOutputDigest, OutputHashed, OutputSize);
  });
}

void TMainForm::RunLoaded(const std::string& InputName, const std::string& FixedName) {
  const std::string InputMD5 = MD5(InputName);
  FFinfo1->SetFILENAME(InputName);
  WriteInputLines(InputMD5, FFinfo1->FileSize(), FixedName);
  std::unique_ptr<TMendora> Engine(NewEngine());
  {
    auto Image = std::make_unique<TMemoryStream>();
    RefuseOutputOnInput(InputName, FixedName);
    TFileStream Output(FixedName, fmCreate);  // new or cut to 0, held exclusively
    Image->LoadFromFile(InputName);
    Engine->Fix(Image.get(), &Output);
    Image.reset();  // the image goes before the output file is closed
  }
  WriteClosingLines(FixedName, [&] { return MD5(FixedName); });
}

std::string TMainForm::AwaitDigest(std::future<std::string>& Digest, TRunPhase Phase,
                                   const std::atomic<int64_t>& Done, int64_t Total) {
  if (OnProgress)
    while (Digest.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      OnProgress(this, Phase, Done, Total);
  return Digest.get();
}

void TMainForm::WriteInputLines(const std::string& InputMD5, int64_t InputSize, const std::string& FixedName) {
  FLastRun.InputMD5 = InputMD5;
  FLastRun.InputSize = InputSize;
  FLog.Add("MD5: " + InputMD5);
  FLog.Add("File size: " + std::to_string(InputSize) + " bytes");
  FLog.Add(SSeparator);
  FLog.Add("Fixed file name: " + FixedName);
  FLog.Add(SSeparator);
  FLog.Add("");
}

void TMainForm::WriteClosingLines(const std::string& FixedName, const std::function<std::string()>& OutputMD5) {
  FLog.Add("");
  FLog.Add(SSeparator);
  FLog.Add(std::to_string(FEntriesOK) + " of " + std::to_string(FEntriesReported) + " files were found OK");
  FLog.Add("Fixed file name: " + FixedName);
  FLastRun.OutputMD5 = OutputMD5();
  FLog.Add("Fixed file MD5: " + FLastRun.OutputMD5);
  FFinfo1->SetFILENAME(FixedName);
  FLastRun.OutputSize = FFinfo1->FileSize();
  FLog.Add("Fixed file size: " + std::to_string(FLastRun.OutputSize) + " bytes");
  FLog.Add("Archive test and fix finished: " + DateTimeText(FLastRun.Finished));
  FLastRun.HasFinished = true;
  FLog.Add(SSeparator);
  FLog.Add(std::string("Log created with Norvane 1.0 - ") + SWebAddress);
  FLog.Add(SSeparator);
}
