#pragma once
// File names and log lines are bytes; Qt's texts are Unicode, and Qt reads
// every file name as UTF-8, losing any byte that is not. These two functions
// are where a name crosses between them, one way and back.

#include <QString>
#include <string>

namespace norvane::ui {

// How the window shows a byte text (a log line, a path, a status): each part
// between two "/" as the ZIP format reads a name without its UTF-8 flag:
// valid UTF-8 as UTF-8, anything else as code page 437 (so caf\xE9.txt shows
// as "cafΘ.txt"). Tabs and other bytes below 128 stay as they are.
QString DisplayText(const std::string& Bytes);

// The bytes on disk of a path that a file dialog returned or a user typed,
// where Qt may have shown a name that is not UTF-8 by DisplayText. A part that
// exists under its UTF-8 bytes is taken as it is; otherwise the one name in
// its folder that is not UTF-8 and shows as that part; otherwise (a new file,
// say) its UTF-8 bytes.
std::string BytesOnDisk(const QString& Path);

}  // namespace norvane::ui
