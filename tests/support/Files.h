#pragma once
// Files and folders for tests: a scratch folder, whole-file reads and
// writes by name (any bytes), and shell commands.

#include <string>

#include "tests/support/ZipBuilder.h"

// A fresh folder under the system's temporary folder, removed with everything
// in it (immutable flags included) when the object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

std::string ReadFileBytes(const std::string& FileName);
void WriteFileBytes(const std::string& FileName, const std::string& Bytes);
void WriteFileBytes(const std::string& FileName, const Bytes& Data);
// Whether anything stands under the name, a dangling link included.
bool FileExists(const std::string& FileName);

// Runs a shell command; returns its standard output, and its exit status in Status.
std::string Shell(const std::string& Command, int* Status = nullptr);
// Text quoted for the shell.
std::string Quote(const std::string& Text);
