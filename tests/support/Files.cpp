/*
 * Gives tests a scratch folder, whole-file access and shell commands; the folder's cleanup itself
 * goes through the shell.
 */
#include "tests/support/Files.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string Pattern = (fs::temp_directory_path() / "nrv-test-XXXXXX").string();
  // mkdtemp creates the folder and writes the chosen name over the X's in Pattern.
  if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = Pattern;
}

TTempDir::~TTempDir() {
  // An immutable flag stops deletion even for root, so it is cleared before remove_all.
  Shell("chattr -R -i " + Quote(FPath) + " 2>/dev/null");
  std::error_code Ignored;
  fs::remove_all(FPath, Ignored);
}

std::string ReadFileBytes(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  std::ostringstream Bytes;
  // Copying to the end of the stream needs no file size, so /proc files, which report 0 bytes, are
  // read too.
  Bytes << In.rdbuf();
  return Bytes.str();
}

void WriteFileBytes(const std::string& FileName, const std::string& Bytes) {
  std::ofstream(FileName, std::ios::binary | std::ios::trunc).write(Bytes.data(), Bytes.size());
}

void WriteFileBytes(const std::string& FileName, const Bytes& Data) {
  WriteFileBytes(FileName, std::string(Data.begin(), Data.end()));
}

bool FileExists(const std::string& FileName) {
  std::error_code Ignored;
  // symlink_status looks at the link itself; a failed lookup counts as absent.
  return fs::exists(fs::symlink_status(FileName, Ignored));
}

std::string Shell(const std::string& Command, int* Status) {
  std::string Output;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) throw std::runtime_error("popen failed");
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Got);
  const int Raw = pclose(Pipe);
  // A shell ended by a signal has no exit status and yields -1.
  if (Status != nullptr) *Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Output;
}

std::string Quote(const std::string& Text) {
  std::string Quoted = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and reopens:
  // it's becomes 'it'\''s'.
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}
