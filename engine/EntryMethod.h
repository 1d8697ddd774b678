#pragma once
// What a local header says of how its data is encoded: the compression
// method (for WinZip AES entries the one its AES extra field names) and the
// encryption, with the names that reports give them.

#include <cstdint>
#include <string>

#include "engine/FileInfo.h"

enum class TEncryption {
  enNone,
  enZipCrypto,  // traditional PKWARE encryption (flag bit 0 alone)
  enAes128,     // WinZip AES (method 99), by the key strength of its extra field
  enAes192,
  enAes256,
  enAesUnknown,  // method 99 without a readable AES extra field
  enStrong,      // PKWARE strong encryption (flag bits 0 and 6)
};

struct TEntryMethod {
  uint16_t Method = 0;  // the compression method of the plain data
  TEncryption Encryption = TEncryption::enNone;
  int AesStrength = 0;  // 1, 2 or 3 for AES entries
  // AE-1 keeps the CRC-32 of the plain data; AE-2 writes 0 for it.
  bool AesKeepsCrc = false;
};

// Reads the header at Info.InputOffset and its extra field as far as it lies
// inside the image.
TEntryMethod MethodOf(const TFileInfo& Info, const uint8_t* Image, int64_t Size);

// "stored", "deflate", "bzip2", ...; "method-N" for a number the format does
// not name. Never null.
std::string MethodName(uint16_t Method);
// "none", "zipcrypto", "aes128", "aes192", "aes256", "aes" (strength
// unknown) or "strong".
const char* EncryptionName(TEncryption Encryption);
