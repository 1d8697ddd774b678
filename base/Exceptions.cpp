/*
 * Composes the text of both file errors while the exception is being built; ErrorCode goes into
 * the message as system text and is not kept as a number.
 */
#include "base/Exceptions.h"

#include "base/SysUtils.h"

namespace {

std::string FileErrorMessage(const char* What, const std::string& FileName, int ErrorCode) {
  return std::string(What) + " \"" + ExpandFileName(FileName) + "\". " + SysErrorMessage(ErrorCode);
}

}  // namespace

EFOpenError::EFOpenError(const std::string& FileName, int ErrorCode)
    : EStreamError(FileErrorMessage("Cannot open file", FileName, ErrorCode)) {}

EFCreateError::EFCreateError(const std::string& FileName, int ErrorCode)
    : EStreamError(FileErrorMessage("Cannot create file", FileName, ErrorCode)) {}
