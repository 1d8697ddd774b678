#include "ui/QtDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <memory>

TFileDialogSettings OpenArchiveSettings() {
  return {QStringLiteral("Open Archive"), QStringLiteral("Zip files, Sfx files (*.zip; *.exe)"),
          {QStringLiteral("*.zip"), QStringLiteral("*.exe")}, QString(), false};
}

TFileDialogSettings SaveLogSettings() {
  return {QStringLiteral("Save Log as"), QStringLiteral("Text File (*.txt)"), {QStringLiteral("*.txt")},
          QStringLiteral("MendoraLog.txt"), true};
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
  Dialog->setNameFilter(FSettings.Filter);
  // Qt reads the patterns from the entry's text, split at blanks, so
  // "(*.zip; *.exe)" would give "*.zip;": the model gets the true patterns,
  // again whenever the entry is picked from the list.
  auto* Model = Dialog->findChild<QFileSystemModel*>();
  auto ApplyPatterns = [Model, Patterns = FSettings.Patterns] {
    if (Model != nullptr) Model->setNameFilters(Patterns);
  };
  ApplyPatterns();
  QObject::connect(Dialog, &QFileDialog::filterSelected, Dialog, ApplyPatterns, Qt::QueuedConnection);
  if (!FFileName.isEmpty()) Dialog->selectFile(FFileName);
  return Dialog;
}

bool TFileDialog::Execute(std::string& FileName) {
  std::unique_ptr<QFileDialog> Dialog(CreateDialog());
  const bool Picked = Dialog->exec() == QDialog::Accepted && !Dialog->selectedFiles().isEmpty();
  if (Picked) {
    FFileName = Dialog->selectedFiles().constFirst();
    FileName = QFile::encodeName(FFileName).toStdString();
  }
  return Picked;
}

void TMessageBox::ShowError(const std::string& Caption, const std::string& Text) {
  QMessageBox Box(QMessageBox::Critical, QString::fromLocal8Bit(Caption), QString::fromLocal8Bit(Text),
                  QMessageBox::Ok, FParent);
  Box.exec();
}
