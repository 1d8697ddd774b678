#include "ui/QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <memory>

#include "ui/ByteNames.h"
#include "ui/UndecodedNames.h"

TFileDialogSettings OpenArchiveSettings() {
  return {QStringLiteral("Open Archive"), QStringLiteral("Zip files, Sfx files (*.zip; *.exe)"),
          {QStringLiteral("*.zip"), QStringLiteral("*.exe")}, std::string(), false};
}

TFileDialogSettings SaveLogSettings() {
  return {QStringLiteral("Save Log as"), QStringLiteral("Text File"), {QStringLiteral("*.txt")}, "MendoraLog.txt",
          true};
}

TFileDialog::TFileDialog(QWidget* Parent, const char* Name, TFileDialogSettings Settings)
    : QObject(Parent), FParent(Parent), FSettings(std::move(Settings)), FFileName(FSettings.InitialName) {
  setObjectName(QString::fromLatin1(Name));
}

QFileDialog* TFileDialog::CreateDialog() {
  auto* Dialog = new QFileDialog(FParent, FSettings.Title);
  Dialog->setObjectName(objectName());
  Dialog->setOption(QFileDialog::DontUseNativeDialog);
  Dialog->setOption(QFileDialog::DontConfirmOverwrite);
  Dialog->setOption(QFileDialog::ReadOnly, false);
  Dialog->setAcceptMode(FSettings.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A typed name need not exist, nor its folder; the run reports what fails.
  Dialog->setFileMode(QFileDialog::AnyFile);
  // Qt takes the patterns from the last parenthesised part of the entry and,
  // with the details hidden, shows the text before it: exactly Filter.
  Dialog->setOption(QFileDialog::HideNameFilterDetails);
  Dialog->setNameFilter(FSettings.Filter + QStringLiteral(" (") + FSettings.Patterns.join(QLatin1Char(' ')) +
                        QLatin1Char(')'));
  ShowUndecodedNames(Dialog, FSettings.Patterns);
  if (!FFileName.empty()) Dialog->selectFile(DisplayText(FFileName));
  return Dialog;
}

bool TFileDialog::Execute(std::string& FileName) {
  std::unique_ptr<QFileDialog> Dialog(CreateDialog());
  const bool Picked = Dialog->exec() == QDialog::Accepted && !Dialog->selectedFiles().isEmpty();
  if (Picked) {
    FFileName = BytesOnDisk(Dialog->selectedFiles().constFirst());
    FileName = FFileName;
  }
  return Picked;
}

void TMessageBox::ShowError(const std::string& Caption, const std::string& Text) {
  QMessageBox Box(QMessageBox::Critical, DisplayText(Caption), DisplayText(Text), QMessageBox::Ok, FParent);
  Box.exec();
}
