/*
 * Computes MD5 through OpenSSL's EVP interface, turning a refused library call into an exception.
 * The constructor starts a context, Update feeds it, and HexDigest finalises it, after which it
 * takes no more bytes. BytesMD5 runs that sequence over a block of memory.
 */
#include "facts/MD5.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/Exceptions.h"

namespace {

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
    // The high half goes first, so byte 0x3F becomes "3F".
    Text += kDigits[Bytes[i] >> 4];
    Text += kDigits[Bytes[i] & 0x0F];
  }
  return Text;
}

}  // namespace

void TMD5::TContextFree::operator()(evp_md_ctx_st* Context) const { EVP_MD_CTX_free(Context); }

TMD5::TMD5() : FContext(EVP_MD_CTX_new()) {
  if (!FContext) throw EOutOfMemory();
  Check(EVP_DigestInit_ex(FContext.get(), EVP_md5(), nullptr));
}

void TMD5::Update(const void* Bytes, size_t Count) { Check(EVP_DigestUpdate(FContext.get(), Bytes, Count)); }

std::string TMD5::HexDigest() {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned DigestSize = 0;
  Check(EVP_DigestFinal_ex(FContext.get(), Digest, &DigestSize));
  return HexText(Digest, DigestSize);
}

std::string BytesMD5(const void* Bytes, int64_t Count, std::atomic<int64_t>* Done, const std::atomic<bool>* Stop) {
  constexpr int64_t kPiece = int64_t{4} << 20;  // Done moves on after each piece
  TMD5 Hash;
  const auto* At = static_cast<const uint8_t*>(Bytes);
  // A Count of zero skips the loop, without a look at Stop, and gives the digest of empty input.
  for (int64_t Hashed = 0; Hashed < Count;) {
    if (Stop != nullptr && *Stop) throw EAbort();
    // 10 MiB is hashed as 4, 4 and 2 MiB, with Stop checked before each piece.
    const int64_t Piece = std::min(kPiece, Count - Hashed);
    Hash.Update(At + Hashed, static_cast<size_t>(Piece));
    Hashed += Piece;
    if (Done != nullptr) *Done = Hashed;
  }
  return Hash.HexDigest();
}
