#pragma once
// System texts and path helpers.

#include <string>

// The error code of an open refused because another holder's lock conflicts
// with the share mode asked for; POSIX has no code of its own for that.
inline constexpr int kErrorSharingViolation = -32;
// A name that leads to something other than a regular file (a device, a
// pipe, a socket) where only a file will do.
inline constexpr int kErrorNotRegularFile = -33;
// A folder of the system's devices or processes (/dev, /proc, /sys), where
// no new file belongs.
inline constexpr int kErrorSystemFolder = -34;

// The system's text for an error code (an errno value, or one of the codes above),
// without trailing blanks, line breaks and full stops.
std::string SysErrorMessage(int ErrorCode);

// FileName made absolute against the current folder, with "." and ".." parts
// resolved by name (symbolic links are not followed).
std::string ExpandFileName(const std::string& FileName);

// Whether the full name FileName lies in /dev itself, or in /proc or /sys
// or below: folders of devices and of the system's state, where no new file
// belongs. (File systems mounted inside /dev, such as /dev/shm, are
// ordinary folders.)
bool InSystemFolder(const std::string& FileName);
