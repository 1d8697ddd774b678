/*
 * Turns the engine's events into report lines and entry facts, and carries out the log's save and
 * clear commands. For an entry, FileFound counts the verdict and writes or holds its line;
 * EntryJudged then passes fuller facts to OnEntryJudged, after a partial recovery where one is set
 * up. Both ask FNames how much of the name to show, and EntryJudged charges that budget
 * afterwards. Status texts pass through SetStatusText, so a listener hears of each one.
 */
#include "app/MainForm.h"

#include <optional>

#include "app/ProductSettings.h"
#include "app/ReportTexts.h"
#include "base/AtomicFileStream.h"
#include "base/DateTimeText.h"
#include "engine/EntryReasons.h"
#include "engine/Mendora.h"
#include "engine/PartialRun.h"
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
  FLog.Add(std::string(SBanner) + SPublisherNotice);
  FLog.Add(SSeparator);
  FLog.Add("");
  for (const char* Line : SInfoLines) FLog.Add(Line);
}

void TMainForm::FileFound(TObject*, const std::string& Filename, bool FileInfoIsOK) {
  ++FEntriesReported;  // every event counts, whatever its verdict
  std::string Line;
  if (Filename.empty()) {
    Line = SNameMissing;
  } else {
    const std::string_view Shown = FNames.Shown(Filename, FileInfoIsOK);
    Line = EscapedName(Shown);
    // Lengths are compared before escaping: a 300-byte name of which 200 bytes are shown gets the
    // dots, however long its escaped form is.
    if (Shown.size() < Filename.size()) Line += SNameCut;
  }
  if (FileInfoIsOK) {
    Line += SEntryOK;
    ++FEntriesOK;
  } else {
    Line += SEntryCorrupted;
  }
  if (!FHolding) {
    FLog.Add(Line);
    return;
  }
  // The size must be read before the move below, which may leave Line empty.
  FHeldBytes += Line.size();
  FHeldLines.push_back(std::move(Line));
  // Called only once the line is stored, so the line that passes the limit is let out with the
  // others.
  if (FHeldBytes > TLogLines::kMemoryLimit && FOnHeldFull) FOnHeldFull();
}

void TMainForm::EntryJudged(const TEntryReport& Report) {
  // Comes first, so that an interrupted run ends before this entry costs a recovery or reaches the
  // listener.
  CheckInterrupted();
  TEntryFacts Entry;
  Entry.Offset = Report.Offset;
  Entry.NameBytes = FNames.Shown(Report.NameBytes, Report.OK);
  Entry.NameCut = Entry.NameBytes.size() < Report.NameBytes.size();
  Entry.NameFailed = Report.Filename.empty();
  Entry.OK = Report.OK;
  Entry.Reason = Report.Reason;
  Entry.Proved = Report.Proved;
  Entry.Method = Report.Method;
  Entry.Encryption = Report.Encryption;
  Entry.Witness = Report.Witness;
  // Charged only after Shown has answered above; charging first could cut this entry's own name.
  FNames.Spend(Report.NameBytes, Report.OK);
  // Headers inside an entry left out are its data, written with it.
  std::optional<TPartialWritten> Partial;
  // The null test must precede the string_view, which cannot be built from a null pointer; a
  // failed entry without a reason is still recovered.
  if (FPartial && !Report.OK && (Report.Reason == nullptr || std::string_view(Report.Reason) != DeepReason::InsideEntry))
    Partial = FPartial->Recover(Report.Offset, Report.NameBytes);
  // Points to a local of this call, so a listener must copy what it wants to keep.
  if (Partial) Entry.Partial = &*Partial;
  if (OnEntryJudged) OnEntryJudged(this, Entry);
}

void TMainForm::sbtbtn2Click(TObject*) {
  if (FLog.Count() < 2) {
    FMessageBox.ShowError(SLogEmptyCaption, SLogEmpty);
    return;
  }
  std::string FileName;
  if (!FSaveDialog.Execute(FileName)) return;
  SaveLog(FileName);
}

void TMainForm::SaveLog(const std::string& FileName) {
  FLog.SaveToFile(FileName);
  // Reached only when saving did not throw; after a failure the earlier status stays.
  SetStatusText(SStatusLogSaved + FileName);
}

void TMainForm::sbtbtn3Click(TObject*) {
  FLog.Clear();
  SetInfoText();
  SetStatusText(SStatusReady);
}
