#include "ui/QtDialogs.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <memory>

#include "ui/ByteNames.h"
#include "ui/UndecodedNames.h"

namespace norvane::ui {

namespace {

// Wide enough at first for the detail view's four columns with the usual
// type names ("DOS/Windows executable", "plain text document") beside the
// side bar; the user may resize it.
constexpr QSize kFirstDialogSize(760, 440);

// Qt gives the detail view's columns widths made for sample texts
// ("128.88 GB", "mp3Folder") that real entries outgrow ("10.2 KiB", "Zip
// archive", a date with its time): the size, type and date columns are cut.
// They take the width of what they show instead, header included; the name
// column keeps its width and the user's.
void FitDetailColumns(QFileDialog* Dialog) {
  Dialog->resize(Dialog->sizeHint().expandedTo(kFirstDialogSize));
  auto* Details = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (Details == nullptr) return;
  QHeaderView* Header = Details->header();
  for (int Column = 1; Column < Header->count(); ++Column)
    Header->setSectionResizeMode(Column, QHeaderView::ResizeToContents);
}

}  // namespace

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
  FitDetailColumns(Dialog);  // once the views have their last model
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

}  // namespace norvane::ui
