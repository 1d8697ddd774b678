#include "facts/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "base/Exceptions.h"
#include "base/FileStream.h"

namespace {

// Large enough that the hash, not the read calls, sets the pace; small enough
// to keep the digest's memory flat.
constexpr size_t kChunkSize = 256 * 1024;

struct TDigestContextFree {
  void operator()(EVP_MD_CTX* Context) const { EVP_MD_CTX_free(Context); }
};
using TDigestContext = std::unique_ptr<EVP_MD_CTX, TDigestContextFree>;

// A digest the library refuses (MD5 disabled by its configuration, for one) must
// not pass for a result.
void Check(int Ok) {
  if (Ok != 1) throw Exception("The MD5 digest is not available");
}

std::string HexText(const unsigned char* Bytes, unsigned Count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(2 * Count);
  for (unsigned i = 0; i < Count; ++i) {
    Text += kDigits[Bytes[i] >> 4];
    Text += kDigits[Bytes[i] & 0x0F];
  }
  return Text;
}

}  // namespace

std::string FileMD5(const std::string& FileName) {
  // Declared before the file so that the file is released first, then the hash.
  TDigestContext Context(EVP_MD_CTX_new());
  if (!Context) throw EOutOfMemory();
  Check(EVP_DigestInit_ex(Context.get(), EVP_md5(), nullptr));

  TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
  posix_fadvise(File.Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
  std::vector<unsigned char> Chunk(kChunkSize);
  for (;;) {
    const int64_t Got = File.Read(Chunk.data(), static_cast<int64_t>(Chunk.size()));  // EReadError
    if (Got <= 0) break;
    Check(EVP_DigestUpdate(Context.get(), Chunk.data(), static_cast<size_t>(Got)));
  }

  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned DigestSize = 0;
  Check(EVP_DigestFinal_ex(Context.get(), Digest, &DigestSize));
  return HexText(Digest, DigestSize);
}
