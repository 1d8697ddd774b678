/*
 * Works out from an entry's header fields how its data is encrypted and which compression method
 * applies, and gives both short names. Flags and method decide first; the image is consulted only
 * for AES, whose extra field holds the real method. A result left half filled by an unusable field
 * can still be named.
 */
#include "engine/EntryMethod.h"

#include "engine/MethodDecoders.h"
#include "engine/ZipFormat.h"

TEntryMethod MethodOf(const TFileInfo& Info, const uint8_t* Image, int64_t Size) {
  TEntryMethod Result;
  Result.Method = Info.CompressionMethod;
  if (!(Info.GeneralFlags & kFlagEncrypted)) return Result;
  // Tested before the method, so a strongly encrypted entry is never taken for ZipCrypto or AES.
  if (Info.GeneralFlags & kFlagStrongEncryption) {
    Result.Encryption = TEncryption::enStrong;
    return Result;
  }
  if (Info.CompressionMethod != kMethodAes) {
    Result.Encryption = TEncryption::enZipCrypto;
    return Result;
  }
  // Stands if the field is absent, too short or out of range; Method then remains kMethodAes.
  Result.Encryption = TEncryption::enAesUnknown;
  uint16_t Length = 0;
  const uint8_t* Aes = Info.LocalExtraField(Image, Size, kAesExtraId, Length);
  if (Aes == nullptr || Length < kAesExtraSize) return Result;
  const int Strength = Aes[kAesStrengthAt];
  if (Strength < 1 || Strength > 3) return Result;
  static const TEncryption kByStrength[] = {TEncryption::enAes128, TEncryption::enAes192, TEncryption::enAes256};
  // Strength 3 picks index 2, enAes256; the range check above keeps the index inside the table.
  Result.Encryption = kByStrength[Strength - 1];
  Result.AesStrength = Strength;
  Result.Method = GetU16(Aes + kAesMethodAt);
  // Version 2 (AE-2) leaves the CRC out, relying on the authentication code; other values count as
  // keeping it.
  Result.AesKeepsCrc = GetU16(Aes + kAesVersionAt) != 2;
  return Result;
}

std::string MethodName(uint16_t Method) {
  switch (Method) {
    case kMethodStored: return "stored";
    case 1: return "shrink";
    case 2: case 3: case 4: case 5: return "reduce";
    case 6: return "implode";
    case kMethodDeflated: return "deflate";
    case kMethodDeflate64: return "deflate64";
    case 10: return "pkware-dcl";
    case kMethodBzip2: return "bzip2";
    case kMethodLzma: return "lzma";
    case 16: return "cmpsc";
    case 18: return "terse";
    case 19: return "lz77";
    case 20: case kMethodZstd: return "zstd";
    case 94: return "mp3";
    case kMethodXz: return "xz";
    case 96: return "jpeg";
    case 97: return "wavpack";
    case 98: return "ppmd";
    case kMethodAes: return "aes";
    // Unlisted numbers stay distinguishable: 50 gives "method-50".
    default: return "method-" + std::to_string(Method);
  }
}

const char* EncryptionName(TEncryption Encryption) {
  switch (Encryption) {
    case TEncryption::enNone: return "none";
    case TEncryption::enZipCrypto: return "zipcrypto";
    case TEncryption::enAes128: return "aes128";
    case TEncryption::enAes192: return "aes192";
    case TEncryption::enAes256: return "aes256";
    case TEncryption::enAesUnknown: return "aes";
    case TEncryption::enStrong: return "strong";
  }
  return "none";
}
