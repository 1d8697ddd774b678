#pragma once
// System texts and path helpers.

#include <string>

// The error code of an open refused because another holder's lock conflicts
// with the share mode asked for; POSIX has no code of its own for that.
inline constexpr int kErrorSharingViolation = -32;

// The system's text for an error code (an errno value, or kErrorSharingViolation),
// without trailing blanks, line breaks and full stops.
std::string SysErrorMessage(int ErrorCode);

// FileName made absolute against the current folder, with "." and ".." parts
// resolved by name (symbolic links are not followed).
std::string ExpandFileName(const std::string& FileName);
