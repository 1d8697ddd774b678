#pragma once
// The files of partial recovery, created inside one folder and never outside
// it: each folder on the way is opened relative to the last one with
// O_NOFOLLOW, and each file is created new (O_CREAT | O_EXCL | O_NOFOLLOW),
// so no symbolic link is followed, no existing file is written, and nothing
// outside the folder is touched, whatever the folder holds or comes to hold.
// Names that are taken (by an earlier entry of the same name, a file already
// there, or a file where a folder is wanted) get a suffix "~N" before their
// extension, with the least N free above those this folder object gave the
// name before (so that many entries of one name cost no more than few).

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/PartialRecovery.h"

// One entry's recovered content, written at positions in any order, and its
// map, beside it. Closed by the destructor.
class TPartialFile : public TPartialOutput {
 public:
  TPartialFile(int DataFd, int MapFd, std::string RelativePath);
  ~TPartialFile() override;
  TPartialFile(const TPartialFile&) = delete;
  TPartialFile& operator=(const TPartialFile&) = delete;

  // Throws EWriteError.
  void Write(uint64_t Position, const uint8_t* Data, size_t Length) override;
  // Sets the content's length (missing bytes at its end read as zeros) and
  // writes the map. Throws EWriteError.
  void Finish(uint64_t Length, const std::string& MapText);
  // The path under the folder, as made: "a/b.txt", or "a/b~1.txt".
  const std::string& RelativePath() const { return FRelativePath; }

 private:
  int FDataFd, FMapFd;
  std::string FRelativePath;
};

class TPartialFolder {
 public:
  // Opens Folder, creating it if it does not exist (its parent must).
  // Throws EFCreateError.
  explicit TPartialFolder(const std::string& Folder);
  ~TPartialFolder();
  TPartialFolder(const TPartialFolder&) = delete;
  TPartialFolder& operator=(const TPartialFolder&) = delete;

  // Creates the files for an entry whose safe path is Parts (from
  // SafeRelativePath; Fallback names the file when Parts is empty): the data
  // file and, beside it, the same name with ".map". Throws EFCreateError
  // for any failure but a name that is taken.
  TPartialFile Create(std::vector<std::string> Parts, const std::string& Fallback);

 private:
  std::string FFolder;
  int FFd;
  std::unordered_map<std::string, int> FNextSuffix;  // by path under the folder: the suffix to try first
};
