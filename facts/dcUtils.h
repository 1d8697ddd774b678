#pragma once
// Name rules and time conversions of the file-facts components.
//
// A text is read as a command line: a program file followed by parameters.
// The folder part of a name ends at its last "/", "\" or ":"; its extension
// is the text from its last "." on, when no separator follows that ".".

#include <ctime>
#include <string>

class TIcon;

// Days since 30 December 1899 00:00, local time, the fraction being the part
// of the day. -1 stands for a time that cannot be converted, 0 for one not read.
using TDateTime = double;

// A point in time in UTC, as the kernel gives file times.
using TFileTime = struct timespec;

// The text rules of the name routines, in a namespace of their own so that
// they stay apart from other layers' path helpers.
namespace dcText {
std::string Trim(const std::string& Text);  // drops leading and trailing codes <= 32
std::string ExtractFileExt(const std::string& Name);
std::string ExtractFilePath(const std::string& Name);  // the folder part, separator included
std::string ExtractFileName(const std::string& Name);  // the name part
std::string UpperCase(const std::string& Text);        // ASCII a to z only
}  // namespace dcText

// Splits Text at the first occurrence of Separator (exact case). Not found:
// Left is the whole text and Right empty. Found: Left is what stands before
// it and Right what follows it, with the separator in front when
// SeparatorToRight is set.
void SplitAtSeparator(const std::string& Separator, const std::string& Text, bool SeparatorToRight,
                      std::string& Left, std::string& Right);

// FileName comes in as a command line and goes out as its program-file part;
// Params goes out as the parameters (left as it was when the line is blank).
// Quotes group a name with blanks; otherwise the line is cut at " -", " /",
// " \", "," or " %", unless the cut would drop the name's extension. A
// "rundll32 x.dll,Entry" line keeps rundll32 as the program.
void SplitCommandLine(std::string& FileName, std::string& Params);

std::string ExtractCommandFileName(const std::string& Text);

// The program-file part of Text, looked for when it is a bare name: as
// written (against the current folder), then in the system folder and in the
// Windows folder, then the same two with ".exe" appended. A text that names
// an existing file as it stands is taken unchanged, so that a real path that
// merely looks like a command line ("/data/v1.2 -old/a.zip") keeps its name.
std::string ResolveFileName(const std::string& Text);

// True when Name can be looked up and is not a folder.
bool FileExistsAsFile(const std::string& Name);

// The two folders that a bare name is looked for in. On this platform the
// system folder is where the system's programs live ("/usr/bin/") and the
// Windows folder is the local programs' folder ("/usr/local/bin/"). Both are
// given with a trailing "/"; an empty folder stays empty and is never searched.
std::string GetSystemDir();
std::string GetWindowsDir();

// Puts other folders in the place of the two above, for the rest of the
// process or until the next call; the platform layer and tests use it.
void SetPlatformFolders(const std::string& SystemDir, const std::string& WindowsDir);
void ResetPlatformFolders();

// Icon number Index of the shell's stock icons, as an icon name, into both
// icon objects; a number without an icon leaves both objects empty. Number 0
// is the icon of a file of unknown type.
void GetShell32Icons(int Index, TIcon* LargeIcon, TIcon* SmallIcon);

// File time to local date-time through the DOS date and time: 2-second steps,
// the years 1980 to 2107 only; -1 outside them or on any failure.
TDateTime FileTimeToDateTime(const TFileTime& FileTime);

// The inverse: milliseconds and odd seconds are dropped. Gives false, and the
// zero file time, for a date-time outside 1980 to 2107 or one that is no time.
bool TryDateTimeToFileTime(TDateTime DateTime, TFileTime& FileTime);
TFileTime DateTimeToFileTime(TDateTime DateTime);
