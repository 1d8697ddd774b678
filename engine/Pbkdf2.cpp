// OpenSSL 3 calls its SHA-1 context functions deprecated in favour of EVP,
// whose contexts cost an allocation-free copy plus a dispatch per call: a
// derivation through EVP (or PKCS5_PBKDF2_HMAC) takes about three times as
// long, and an archive of small AES entries is mostly derivations.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "engine/Pbkdf2.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>

namespace {

constexpr size_t kBlockSize = 64;  // of SHA-1's input
constexpr uint8_t kInnerPad = 0x36, kOuterPad = 0x5C;

// SHA-1 with the key's pad already hashed in.
SHA_CTX PaddedContext(const uint8_t* Key, uint8_t Pad) {
  uint8_t Block[kBlockSize];
  for (size_t I = 0; I < kBlockSize; ++I) Block[I] = Key[I] ^ Pad;
  SHA_CTX Context;
  SHA1_Init(&Context);
  SHA1_Update(&Context, Block, kBlockSize);
  OPENSSL_cleanse(Block, sizeof Block);
  return Context;
}

}  // namespace

void Pbkdf2HmacSha1(std::string_view Password, const uint8_t* Salt, size_t SaltLength, int Rounds, uint8_t* Key,
                    size_t KeyLength) {
  uint8_t HmacKey[kBlockSize] = {};  // a longer password is hashed first
  if (Password.size() > kBlockSize)
    SHA1(reinterpret_cast<const uint8_t*>(Password.data()), Password.size(), HmacKey);
  else
    std::copy(Password.begin(), Password.end(), HmacKey);
  const SHA_CTX Inner = PaddedContext(HmacKey, kInnerPad), Outer = PaddedContext(HmacKey, kOuterPad);
  OPENSSL_cleanse(HmacKey, sizeof HmacKey);

  for (uint32_t Block = 1; KeyLength > 0; ++Block) {
    const uint8_t Index[4] = {static_cast<uint8_t>(Block >> 24), static_cast<uint8_t>(Block >> 16),
                              static_cast<uint8_t>(Block >> 8), static_cast<uint8_t>(Block)};
    uint8_t U[SHA_DIGEST_LENGTH], T[SHA_DIGEST_LENGTH];
    SHA_CTX Context = Inner;
    SHA1_Update(&Context, Salt, SaltLength);
    SHA1_Update(&Context, Index, sizeof Index);
    SHA1_Final(U, &Context);
    Context = Outer;
    SHA1_Update(&Context, U, sizeof U);
    SHA1_Final(U, &Context);
    std::copy(U, U + sizeof U, T);
    for (int Round = 1; Round < Rounds; ++Round) {
      Context = Inner;
      SHA1_Update(&Context, U, sizeof U);
      SHA1_Final(U, &Context);
      Context = Outer;
      SHA1_Update(&Context, U, sizeof U);
      SHA1_Final(U, &Context);
      for (size_t I = 0; I < sizeof T; ++I) T[I] ^= U[I];
    }
    const size_t Count = std::min(KeyLength, sizeof T);
    std::copy(T, T + Count, Key);
    Key += Count;
    KeyLength -= Count;
    OPENSSL_cleanse(U, sizeof U);
    OPENSSL_cleanse(T, sizeof T);
    OPENSSL_cleanse(&Context, sizeof Context);
  }
}
