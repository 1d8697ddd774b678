#pragma once
// Failures are exceptions that carry the user's message. The texts below are
// shown to users as they stand.

#include <stdexcept>
#include <string>

inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";
inline constexpr const char* SFileChanged = "The file changed while it was being read";
inline constexpr const char* SOperationAborted = "Operation aborted";

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// The silent failure: a command stopped on purpose (the program is being
// ended), which front ends do not show as an error.
class EAbort : public Exception {
 public:
  EAbort() : Exception(SOperationAborted) {}
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception(SOutOfMemory) {}
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError(SReadError) {}
};

class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError(SWriteError) {}
};

// "Stream write error", from a write to a named file that stopped short,
// with what a front end needs to say more: the file and the system's code
// (0 when the system reported none, as when a device took no more).
class EFWriteError : public EWriteError {
 public:
  EFWriteError(std::string FileName, int ErrorCode) : FFileName(std::move(FileName)), FErrorCode(ErrorCode) {}
  const std::string& FileName() const { return FFileName; }
  int ErrorCode() const { return FErrorCode; }

 private:
  std::string FFileName;
  int FErrorCode;
};

// "Cannot open file "<full path>". <system text>"
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& FileName, int ErrorCode);
};

// "Cannot create file "<full path>". <system text>"
class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& FileName, int ErrorCode);
};
