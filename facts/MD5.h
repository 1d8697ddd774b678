#pragma once
// MD5 (RFC 1321) over bytes given piece by piece.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

class TMD5 {
 public:
  // Throws Exception("The MD5 digest is not available") when the library
  // refuses MD5 (a configuration that disables it), EOutOfMemory.
  TMD5();
  void Update(const void* Bytes, size_t Count);
  // The digest of everything given, as 32 uppercase hexadecimal digits in the
  // byte order in which RFC 1321 prints a digest. Call once.
  std::string HexDigest();

 private:
  struct TContextFree {
    void operator()(evp_md_ctx_st* Context) const;
  };
  std::unique_ptr<evp_md_ctx_st, TContextFree> FContext;
};

// The digest of Count bytes at Bytes, as TMD5::HexDigest gives it. Done, when
// given, counts the bytes hashed so far (for another thread to watch); Stop,
// when given and set by another thread, ends the work early with EAbort.
std::string BytesMD5(const void* Bytes, int64_t Count, std::atomic<int64_t>* Done = nullptr,
                     const std::atomic<bool>* Stop = nullptr);
