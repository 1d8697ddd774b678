// The fix run: "Open...", from the chosen file to the last report line.

#include <sys/stat.h>

#include <memory>
#include <new>

#include "app/MainForm.h"
#include "app/OutputName.h"
#include "app/ProductSettings.h"
#include "app/ReportTexts.h"
#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "base/SysUtils.h"
#include "engine/Mendora.h"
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
  FLastRun.InputMD5 = MD5(InputName);
  FLog.Add("MD5: " + FLastRun.InputMD5);
  FFinfo1->SetFILENAME(InputName);
  FLastRun.InputSize = FFinfo1->FileSize();
  FLog.Add("File size: " + std::to_string(FLastRun.InputSize) + " bytes");
  FLog.Add(SSeparator);
  FLog.Add("Fixed file name: " + FixedName);
  FLog.Add(SSeparator);
  FLog.Add("");

  {
    // Owned by the form like every component, but released by the run.
    std::unique_ptr<TMendora> Engine(new TMendora(this));
    Engine->OnFileFound = BindFileFound(this, &TMainForm::FileFound);
    Engine->OnEntryJudged = OnEntryJudged;
    Engine->Judge = Options.Judge;
    if (OnProgress)
      Engine->OnProgress = [this](TObject*, TEnginePhase Phase, int64_t Done, int64_t Total) {
        OnProgress(this, Phase == TEnginePhase::epScan ? TRunPhase::rpScan : TRunPhase::rpWrite, Done, Total);
      };
    {
      auto Image = std::make_unique<TMemoryStream>();
      RefuseOutputOnInput(InputName, FixedName);
      TFileStream Output(FixedName, fmCreate);  // new or cut to 0, held exclusively
      Image->LoadFromFile(InputName);
      Engine->Fix(Image.get(), &Output);
      Image.reset();  // the image goes before the output file is closed
    }
    WriteClosingLines(FixedName);
  }
  SetStatusText(SStatusFinished);
}

void TMainForm::WriteClosingLines(const std::string& FixedName) {
  FLog.Add("");
  FLog.Add(SSeparator);
  FLog.Add(std::to_string(FEntriesOK) + " of " + std::to_string(FEntriesReported) + " files were found OK");
  FLog.Add("Fixed file name: " + FixedName);
  FLastRun.OutputMD5 = MD5(FixedName);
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
