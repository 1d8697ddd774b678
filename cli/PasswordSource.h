#pragma once
// Where nrv-fix takes the password of encrypted entries from: the first line
// of a file (--password-file), or the environment variable NRV_PASSWORD.
// Never from the command line, where other users see it.

#include <string>

namespace norvane::cli {

inline constexpr const char* kPasswordVariable = "NRV_PASSWORD";

// The first line of File without its line end ("\n" or "\r\n"), when File is
// given; otherwise NRV_PASSWORD's value, or empty for none. Throws
// Exception with a message naming the file and the system's reason when it
// cannot be read, or when its first line is longer than any password.
std::string ReadPassword(const std::string& File);

}  // namespace norvane::cli
