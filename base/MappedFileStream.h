#pragma once
// The image of a whole file without copying it: a read-only memory-stream
// view of the file mapped into memory. Nothing is read until the view is.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "base/FileStream.h"
#include "base/MappingGuard.h"
#include "base/MemoryStream.h"

class TMappedFileStream : public TCustomMemoryStream {
 public:
  // Maps the whole of File as it is now, or gives null when it cannot be
  // mapped (not a regular file, a pseudo-file whose stated length is not what
  // it gives, more than the address space holds, too many mappings guarded at
  // once). File must stay open while the view lives.
  static std::unique_ptr<TMappedFileStream> Map(TFileStream& File);
  ~TMappedFileStream() override;

  // Whether the file is no longer the one that was mapped: cut so that a
  // read of the view found no file behind it (such reads give zeros, never a
  // crash), or of another length or modification time now.
  bool FileChanged();

 private:
  TMappedFileStream(TFileStream& File, void* Memory, int64_t Size, const struct stat& Facts);
  TFileStream& FFile;
  struct stat FFacts;
  std::optional<TMappingGuard> FGuard;
};
