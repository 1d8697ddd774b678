#include "facts/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "base/Exceptions.h"
#include "base/FileStream.h"
#include "facts/MD5.h"

namespace {

// Large enough that the hash, not the read calls, sets the pace; small enough
// to keep the digest's memory flat.
constexpr size_t kChunkSize = 256 * 1024;

}  // namespace

std::string FileMD5(const std::string& FileName, std::atomic<int64_t>* Done) {
  TMD5 Hash;  // made before the file, so that the file is released first, then the hash
  TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
  posix_fadvise(File.Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
  std::vector<unsigned char> Chunk(kChunkSize);
  int64_t Hashed = 0;
  for (;;) {
    const int64_t Got = File.Read(Chunk.data(), static_cast<int64_t>(Chunk.size()));  // EReadError
    if (Got <= 0) break;
    Hash.Update(Chunk.data(), static_cast<size_t>(Got));
    Hashed += Got;
    if (Done != nullptr) *Done = Hashed;
  }
  return Hash.HexDigest();
}

std::string DescriptorMD5(int Handle, std::atomic<int64_t>* Done, const std::atomic<bool>* Stop) {
  TMD5 Hash;
  std::vector<unsigned char> Chunk(kChunkSize);
  for (int64_t Hashed = 0;;) {
    if (Stop != nullptr && *Stop) throw EAbort();
    const ssize_t Got = pread(Handle, Chunk.data(), Chunk.size(), Hashed);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) throw EReadError();
    if (Got == 0) break;
    Hash.Update(Chunk.data(), static_cast<size_t>(Got));
    Hashed += Got;
    if (Done != nullptr) *Done = Hashed;
  }
  return Hash.HexDigest();
}
