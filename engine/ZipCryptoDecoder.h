#pragma once
// Traditional PKWARE encryption (APPNOTE 6.1, "ZipCrypto") in front of a
// method's decoder. The data begins with a 12-byte encryption header whose
// last byte, once decrypted, must equal the check byte: a wrong password
// fails there 255 times in 256, and is told apart from damage no further.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/DecryptingDecoder.h"

// The byte that the decrypted encryption header ends with: the high byte of
// the CRC-32, or with flag bit 3 (CRC in a descriptor) the high byte of the
// header's modification time, as Info-ZIP writes it.
uint8_t ZipCryptoCheckByte(uint16_t GeneralFlags, uint32_t Crc, uint16_t ModificationTime);

class TZipCryptoDecoder : public TDecryptingDecoder {
 public:
  // Decodes through Inner, which must outlive this object, the data that
  // Password and CheckByte decrypt. Consumed counts the 12-byte header.
  TZipCryptoDecoder(TStreamDecoder& Inner, std::string_view Password, uint8_t CheckByte);
  ~TZipCryptoDecoder() override;

  void Start(const TDecodeSetup& Setup) override;
  size_t Push(const uint8_t* Data, size_t Length) override;
  const TDecodeResult& Finish() override;

 private:
  struct TKeys {
    uint32_t Key0, Key1, Key2;
    void Update(uint8_t Plain);
    uint8_t Decrypt(uint8_t Cipher);
  };
  void Follow();  // takes the inner decoder's outcome as it stands

  TKeys FPasswordKeys;  // the keys once the password is through them
  TKeys FKeys;
  uint8_t FCheckByte;
  int FHeaderRead = 0;
  std::unique_ptr<uint8_t[]> FPlain;
};
