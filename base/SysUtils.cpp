#include "base/SysUtils.h"

#include <cstring>
#include <filesystem>

std::string SysErrorMessage(int ErrorCode) {
  std::string Text;
  if (ErrorCode == kErrorSharingViolation) {
    Text = "The process cannot access the file because it is being used by another process.";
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
  if (Full.empty()) return FileName;
  return Full.lexically_normal().string();
}
