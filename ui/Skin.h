#pragma once
// The built-in skin: a style sheet stored as a Qt resource (":/Skin.qss"),
// applied to the whole application so that every window it opens, the
// message boxes and the file dialogs included, is drawn in the same colours.

class QApplication;

// Sets the Fusion style (the one that honours every style sheet rule on all
// platforms) and the skin's style sheet. Call once, before the first window.
void ApplySkin(QApplication& App);
