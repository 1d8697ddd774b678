#pragma once
// The built-in skin: a style sheet stored as a Qt resource (":/Skin.qss"),
// applied to the whole application so that every window it opens, the
// message boxes and the file dialogs included, is drawn in the same colours,
// and the forms' font.

#include <QFont>

class QApplication;

namespace norvane::ui {

// The forms' font: "MS Sans Serif" 8 point, or the desktop's stand-in for it
// where that family is not installed.
QFont FormFont();

// Sets the Fusion style (the one that honours every style sheet rule on all
// platforms), the skin's style sheet and the forms' font as the application's
// font. Call once, before the first window.
void ApplySkin(QApplication& App);

}  // namespace norvane::ui
