#pragma once
// What the window tests add to the test support library: the builder's
// archives as Qt holds bytes, paths as bytes, and driving Qt's own dialogs
// and tooltips.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/TestDoubles.h"
#include "tests/support/ZipBuilder.h"

// A whole archive of the members (stored, unless a member says otherwise).
QByteArray StoredZip(const std::vector<TZipMember>& Members);

// A path's bytes as Qt writes them (UTF-8).
std::string PathBytes(const QString& Path);

class QFileDialog;
class QWidget;
// Shows Path in a file dialog as if typed: its folder, and its name in the
// name box. QFileDialog::selectFile leaves the box alone while it has the
// focus, which depends on how soon the window manager activates the dialog.
void TypeIntoDialog(QFileDialog* Dialog, const QString& Path);

// The tooltip on screen, or null.
QWidget* ShownToolTip();

// Runs Action on the next modal window that opens, from the event loop, and
// again every 200 ms while that window stays open.
void OnNextModal(std::function<void(QWidget*)> Action);
