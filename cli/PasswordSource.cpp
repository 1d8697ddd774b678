/*
 * Reads the password from the named file up to its first line end, or from the environment when no
 * file is named; a file that fails throws, with no fallback to the environment.
 */
#include "cli/PasswordSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/Exceptions.h"
#include "base/SysUtils.h"

namespace norvane::cli {

namespace {

// No password is longer; the bound keeps a file such as /dev/zero from
// being read without end.
constexpr size_t kMaxPasswordLength = 4096;

}  // namespace

std::string ReadPassword(const std::string& File) {
  if (File.empty()) {
    const char* Value = std::getenv(kPasswordVariable);
    return Value != nullptr ? Value : "";
  }
  const std::unique_ptr<FILE, int (*)(FILE*)> Stream(std::fopen(File.c_str(), "rb"), &std::fclose);
  if (!Stream) throw Exception("Cannot read password file \"" + File + "\". " + SysErrorMessage(errno));
  std::string Password;
  for (int C; (C = std::fgetc(Stream.get())) != EOF && C != '\n';) {
    // Tested before the append, so 4096 bytes pass and one more throws; a trailing \r counts too.
    if (Password.size() == kMaxPasswordLength)
      throw Exception("The first line of password file \"" + File + "\" is too long.");
    Password += static_cast<char>(C);
  }
  // fgetc returns EOF for a read error as well as at the end; without this test a cut-off password
  // would be returned.
  if (std::ferror(Stream.get()))
    throw Exception("Cannot read password file \"" + File + "\". " + SysErrorMessage(errno));
  if (!Password.empty() && Password.back() == '\r') Password.pop_back();
  return Password;
}

}  // namespace norvane::cli
