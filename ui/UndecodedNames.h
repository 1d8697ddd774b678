#pragma once
// Qt lists a folder only through the names it can decode as UTF-8 and leaves
// every other name out, so Qt's file dialog never shows a file called
// caf\xE9.zip (common on disks written by older systems), and it could not be
// picked. ShowUndecodedNames adds such files to one of Qt's own file dialogs,
// after the folder's other entries, under their DisplayText ("cafΘ.zip"). A
// pick of one (click and Open, double click, Enter, or the name typed)
// returns that text in the dialog's folder, which BytesOnDisk maps back to
// the bytes on disk.

#include <QStringList>

class QFileDialog;

namespace norvane::ui {

// Only regular files whose shown name matches one of Patterns ("*.zip"; case
// does not matter, as in Qt's filter) are added; hidden ones (a leading ".")
// are not. Folders with such names stay out too: Qt cannot open them.
void ShowUndecodedNames(QFileDialog* Dialog, const QStringList& Patterns);

}  // namespace norvane::ui
