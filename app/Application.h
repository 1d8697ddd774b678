#pragma once
// Facts of the application as a whole, shared by the window and the
// command-line program.

#include <string>

// The application title: the taskbar entry's name and the caption of the
// default error box (not the main window's caption).
inline constexpr const char* SApplicationTitle = "Fix corrupted Zip and SFX Zip files";

// The text of the default error box for a failure's message: a full stop is
// appended when the message's last byte sorts after '.' (a letter or a digit
// gets one; '.', '!', ')' or a quote does not); an empty message stays empty.
std::string ErrorBoxText(const std::string& Message);
