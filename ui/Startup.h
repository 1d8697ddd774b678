#pragma once
// The application object's settings at start-up, before the first window:
// name and version for the desktop, the window icon, the skin.

class QApplication;

namespace norvane::ui {

// Sets applicationName "Norvane", applicationVersion "1.0.0.0", the desktop
// entry's name, the 48 x 48 icon, and applies the built-in skin. The
// application title (SApplicationTitle) is the default error box's caption,
// which TForm1 shows; it is not made Qt's display name, which the desktop
// would add to every window's caption. The program keeps no settings: from
// here on no settings file is read or written, not even Qt's own.
void InitialiseApplication(QApplication& App);

}  // namespace norvane::ui
