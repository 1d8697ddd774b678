#include "app/MainForm.h"

#include "app/ProductSettings.h"
#include "app/ReportTexts.h"
#include "base/DateTimeText.h"
#include "facts/FileDigest.h"
#include "facts/dcFileInfo.h"

TMainForm::TMainForm(TComponent* Owner, IOpenDialog& OpenDialog, ISaveDialog& SaveDialog, IMessageBox& MessageBox,
                     IClock* Clock)
    : TComponent(Owner),
      FOpenDialog(OpenDialog),
      FSaveDialog(SaveDialog),
      FMessageBox(MessageBox),
      FClock(Clock != nullptr ? Clock : &FSystemClock),
      FFinfo1(new TdcFileInfo(this)) {}  // owned: released with the form

TMainForm::~TMainForm() = default;

void TMainForm::SetStatusText(const std::string& Text) {
  FStatusText = Text;
  if (OnStatusChange) OnStatusChange(this);
}

std::string TMainForm::DateTimeText(std::tm& Taken) {
  Taken = FClock->Now();
  return DateTimeToStr(Taken);
}

std::string TMainForm::MD5(const std::string& FileName) { return FileMD5(FileName); }

void TMainForm::FormCreate(TObject*) {
  SetInfoText();
  SetStatusText(SStatusReady);
}

void TMainForm::SetInfoText() {
  FLog.Add(std::string("Norvane 1.0 ") + SPublisherNotice);
  FLog.Add(SSeparator);
  FLog.Add("");
  for (const char* Line : SInfoLines) FLog.Add(Line);
}

void TMainForm::FileFound(TObject*, const std::string& Filename, bool FileInfoIsOK) {
  ++FEntriesReported;  // every event counts, whatever its verdict
  std::string Line = Filename.empty() ? std::string("??filename??") : Filename;
  if (FileInfoIsOK) {
    Line += "\t File is OK";
    ++FEntriesOK;
  } else {
    Line += "\t File is corrupted";
  }
  if (FHeldEntryLines != nullptr)
    FHeldEntryLines->push_back(std::move(Line));
  else
    FLog.Add(Line);
}

void TMainForm::sbtbtn2Click(TObject*) {
  if (FLog.Count() < 2) {
    FMessageBox.ShowError(SLogEmptyCaption, SLogEmpty);
    return;
  }
  std::string FileName;
  if (!FSaveDialog.Execute(FileName)) return;
  FLog.SaveToFile(FileName);
  SetStatusText(SStatusLogSaved + FileName);
}

void TMainForm::sbtbtn3Click(TObject*) {
  FLog.Clear();
  SetInfoText();
  SetStatusText(SStatusReady);
}
