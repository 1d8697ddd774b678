#pragma once
// A new file that takes its name only when it is complete. It is written to a
// temporary file in the target's folder, and Commit puts it in place of
// whatever stood under the name, in one step; until then the target is not
// touched, and a stream destroyed without Commit leaves nothing behind.
//
// Where the file system has them, the temporary file has no name at all
// (O_TMPFILE), so not even a crash can leave it behind. Elsewhere (FAT
// sticks, some network file systems) it is a hidden name beside the target,
// ".<name>.nrv-XXXXXX", removed by the destructor, or by
// DiscardUncommittedFiles in a handler of a signal that ends the program.

#include <string>

#include "base/FileStream.h"

class TAtomicFileStream : public TFileStream {
 public:
  // FileName is the target. Symbolic links are followed: the file they lead
  // to is the one replaced. Refused as a create of the target would be
  // refused, with EFCreateError carrying FileName: a missing folder or one
  // that takes no new files, a folder or anything else that is not a regular
  // file under the name, a file this process may not write, and a file that
  // another holder has locked or, where a write lease tells (the file's
  // owner, local file systems), holds open at all. The target stays locked
  // against other lock holders until Commit or destruction.
  explicit TAtomicFileStream(const std::string& FileName);
  ~TAtomicFileStream() override;

  // Puts the written file in place of the target, with the permissions (and,
  // where this process may set it, the owner) of the file it replaces.
  // Throws EFCreateError carrying FileName; the target is then as it was.
  // Call once, after the last write.
  void Commit();

 private:
  struct TPrepared;
  explicit TAtomicFileStream(TPrepared&& Prepared);
  void GiveName();
  void Discard() noexcept;

  int FFolder = -1;         // the target's folder, opened
  std::string FFolderPath;  // its full name, for the signal handler
  std::string FTargetName;  // the target's name inside FFolder
  int FProbe = -1;          // the target that stood there, locked; -1 for none
  int FSlot = -1;           // the named temporary file's entry for signal handlers; -1 for none
  std::string FTempName;    // inside FFolder; empty while the file has no name
  bool FCommitted = false;
};

// Removes every named temporary file not yet committed, after letting a
// Commit under way on another thread finish; no Commit starts afterwards.
// Only for handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE, the signals that
// Commit holds back on its own thread, and only in a program that then
// ends. Async-signal-safe.
void DiscardUncommittedFiles();

// Tests: false gives every temporary file a name, as on file systems without
// O_TMPFILE.
void SetUnnamedTemporaryFiles(bool Enabled);
