#pragma once
// WinZip's AES encryption (AE-1 and AE-2) in front of a method's decoder,
// through OpenSSL's libcrypto. The entry's data is: a salt of 8, 12 or 16
// bytes (AES-128, -192, -256), a 2-byte password verifier, the encrypted
// data, and a 10-byte authentication code. The keys come from the password
// and the salt by PBKDF2-HMAC-SHA1 with 1000 rounds; the data is AES in
// counter mode, the counter little-endian and starting at 1; the code is
// the first 10 bytes of HMAC-SHA1 over the encrypted data. AE-1 entries
// keep the CRC-32 of the plain data, AE-2 entries write 0 for it: the
// caller compares it or not.
//
// A wrong password fails the verifier (all but 1 time in 65536): that is
// isPasswordWrong. Data that decodes but disagrees with its code is
// isAuthenticationFailed, damage.
//
// The stream's end is the method's end, or where the input ends (stored
// data): the 10 bytes after the encrypted data are the code, so the last 10
// bytes pushed are held back until it is known whether they are data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/DecryptingDecoder.h"

class TWinZipAesDecoder : public TDecryptingDecoder {
 public:
  static constexpr int kCodeSize = 10;
  static constexpr int kVerifierSize = 2;
  // The rounds of PBKDF2 that each entry's keys cost, whatever its size.
  static constexpr int kKeyRounds = 1000;

  // The salt's length for a key strength as the AES extra field gives it
  // (1, 2 or 3), or 0 for another value.
  static int SaltSize(int Strength);

  // Decodes through Inner, which must outlive this object; Strength is 1, 2
  // or 3 (throws std::invalid_argument otherwise). Consumed counts the salt,
  // verifier and code.
  TWinZipAesDecoder(TStreamDecoder& Inner, std::string_view Password, int Strength);
  ~TWinZipAesDecoder() override;

  void Start(const TDecodeSetup& Setup) override;
  size_t Push(const uint8_t* Data, size_t Length) override;
  const TDecodeResult& Finish() override;

 private:
  class TCipher;
  size_t PushData(const uint8_t* Data, size_t Length);
  bool OpenKeys();
  void CheckCode(const uint8_t* Code);
  void Follow();

  std::string FPassword;
  int FKeySize, FSaltSize;
  std::unique_ptr<TCipher> FCipher;

  uint8_t FHeader[16 + kVerifierSize] = {};  // salt and verifier
  int FHeaderRead = 0;
  uint8_t FHeld[kCodeSize] = {};  // the last bytes pushed, maybe the code
  int FHeldCount = 0;
  std::unique_ptr<uint8_t[]> FEncrypted, FPlain;
};
