/*
 * Turns error codes into display text and works on file names by their spelling, without following
 * symbolic links.
 */
#include "base/SysUtils.h"

#include <cstring>
#include <filesystem>

std::string SysErrorMessage(int ErrorCode) {
  std::string Text;
  if (ErrorCode == kErrorSharingViolation) {
    Text = "The process cannot access the file because it is being used by another process.";
  } else if (ErrorCode == kErrorNotRegularFile) {
    Text = "Not a regular file";
  } else if (ErrorCode == kErrorSystemFolder) {
    Text = "Not a folder for files";
  } else {
    char Buffer[256];
    Text = strerror_r(ErrorCode, Buffer, sizeof Buffer);  // GNU form: returns the text
  }
  while (!Text.empty() && (static_cast<unsigned char>(Text.back()) <= ' ' || Text.back() == '.'))
    Text.pop_back();
  return Text;
}

std::string ExpandFileName(const std::string& FileName) {
  std::error_code Ignored;
  std::filesystem::path Full = std::filesystem::absolute(FileName, Ignored);
  // On failure absolute returns an empty path, so the name goes back as it was given.
  if (Full.empty()) return FileName;
  return Full.lexically_normal().string();
}

bool InSystemFolder(const std::string& FileName) {
  const std::string Folder = std::filesystem::path(FileName).parent_path().lexically_normal().string();
  auto Within = [&Folder](const std::string& System) {
    // The slash in the comparison keeps out names that merely begin alike: under /proc, /proc/1
    // matches on its first six characters and /process does not.
    return Folder == System || Folder.compare(0, System.size() + 1, System + "/") == 0;
  };
  return Folder == "/dev" || Within("/proc") || Within("/sys");
}
