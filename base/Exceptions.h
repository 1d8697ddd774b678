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

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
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
