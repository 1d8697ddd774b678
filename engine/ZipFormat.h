#pragma once
// What the engine knows of the ZIP file format (APPNOTE.TXT), in one place:
// the records it reads and writes with their sizes and field offsets, the
// signatures, flags, methods and extra fields, and little-endian access to
// fields, byte by byte, whatever the host's byte order.

#include <cstdint>

// Signatures, as little-endian 32-bit values of their four bytes.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;       // "PK\3\4"
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50;    // "PK\7\8"
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;     // "PK\1\2"
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;   // "PK\5\6"
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;          // "PK\6\6"
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;      // "PK\6\7"

// Local file header (4.3.7): the signature, then 26 bytes of fields, then
// the name and the extra field.
inline constexpr int kLocalHeaderSize = 30;
inline constexpr int kLocalFieldsSize = 26;  // the fields after the signature
inline constexpr int kLocalVersionAt = 4;
inline constexpr int kLocalFlagsAt = 6;
inline constexpr int kLocalMethodAt = 8;
inline constexpr int kLocalCrcAt = 14;
inline constexpr int kLocalCompressedAt = 18;
inline constexpr int kLocalUncompressedAt = 22;
inline constexpr int kLocalNameLengthAt = 26;
inline constexpr int kLocalExtraLengthAt = 28;

// Data descriptor (4.3.9) in its usual form: the signature, the CRC-32 and
// both sizes in 4 bytes each. The signature is optional, and ZIP64 entries
// give 8-byte sizes, so it also comes 12, 20 and 24 bytes long.
inline constexpr int kDescriptorSize = 16;
inline constexpr int kDescriptorFieldsSize = 12;  // CRC-32, compressed and uncompressed size

// Central directory file header (4.3.12): the signature, 42 bytes of fields,
// then the name and the extra field.
inline constexpr int kCentralHeaderSize = 46;
inline constexpr int kCentralFieldsSize = 42;

// End of central directory record (4.3.16), without comment; the ZIP64 end
// record (4.3.14) without extensible data, and its locator (4.3.15).
inline constexpr int kEndOfCentralDirSize = 22;
inline constexpr int kZip64EndSize = 56;
inline constexpr int kZip64LocatorSize = 20;

// A field of all ones says "see the ZIP64 records" (4.4.8, 4.4.22).
inline constexpr uint64_t kMax16 = 0xFFFF;
inline constexpr uint32_t kMax32 = 0xFFFFFFFF;

// General purpose bit flag (4.4.4).
inline constexpr uint16_t kFlagEncrypted = 0x0001;       // bit 0
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;  // bit 3: CRC and sizes follow the data
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;  // bit 6, with bit 0: PKWARE strong encryption
inline constexpr uint16_t kFlagUtf8 = 0x0800;            // bit 11: the name and comment are UTF-8

// Version made by (4.4.2): its high byte names the system whose file
// attributes the external attributes hold, and readers take names as that
// system writes them: MS-DOS names as code page 437, Unix and NTFS names as
// they stand. Unix keeps its file mode in the upper 16 bits (4.4.15).
inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint8_t kHostNtfs = 10;
inline constexpr uint32_t kUnixFileMode = 0100644;    // a regular file, rw-r--r--
inline constexpr uint32_t kUnixFolderMode = 0040755;  // a directory, rwxr-xr-x
inline constexpr uint32_t kMsDosFolder = 0x10;        // the MS-DOS directory attribute

// Version needed to extract (4.4.3): its low byte is the version of the
// format, times ten. 6.3 is the latest; 4.5 brought ZIP64.
inline constexpr int kLatestVersion = 63;
inline constexpr uint16_t kZip64Version = 45;
inline constexpr uint8_t kVersion20 = 20;  // what every reader of today's archives knows
inline constexpr uint8_t kVersion30 = 30;  // what Info-ZIP's zip 3.0 says it was made by

// Compression methods (4.4.5).
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;
inline constexpr uint16_t kMethodAes = 99;  // WinZip AES: the real method is in the AES extra field
// Every other method that the format defines: shrunk, reduced (four levels),
// imploded, deflate64, PKWARE DCL, bzip2, LZMA, IBM z/OS CMPSC, IBM TERSE,
// IBM LZ77, zstd (twice), MP3, xz, JPEG, WavPack, PPMd, AES.
inline constexpr uint16_t kOtherMethods[] = {1, 2, 3, 4, 5, 6, 9, 10, 12, 14, 16, 18, 19, 20, 93, 94, 95, 96, 97, 98, 99};
inline constexpr bool MethodDefined(uint16_t Method) {
  if (Method == kMethodStored || Method == kMethodDeflated) return true;
  for (const uint16_t Other : kOtherMethods)
    if (Method == Other) return true;
  return false;
}

// Traditional PKWARE encryption puts a 12-byte header before the data (6.1).
inline constexpr uint64_t kTraditionalHeaderSize = 12;

// Extra field records: an id and a data length, 2 bytes each, then the data.
inline constexpr int kExtraRecordHeaderSize = 4;
// The ZIP64 extended information extra field (4.5.3): its values appear only
// for the header fields that hold all ones, in the order uncompressed size,
// compressed size, local header offset.
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr int kZip64SizesExtraSize = 4 + 16;  // the record with both sizes, as a local header carries it
// The AES extra field (WinZip's AE-x format): version (2 bytes), vendor "AE"
// (2), key strength (1: 128, 2: 192, 3: 256 bits), actual method (2). The
// data then carries a salt of 8, 12 or 16 bytes, a 2-byte password verifier
// and a 10-byte authentication code besides the encrypted bytes.
inline constexpr uint16_t kAesExtraId = 0x9901;
inline constexpr uint16_t kAesExtraSize = 7;
inline constexpr int kAesVersionAt = 0;  // 1: AE-1, which keeps the CRC-32; 2: AE-2, which writes 0
inline constexpr int kAesStrengthAt = 4;
inline constexpr int kAesMethodAt = 5;
inline constexpr uint64_t kAesVerifierSize = 2;
inline constexpr uint64_t kAesAuthenticationSize = 10;

inline uint16_t GetU16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
inline uint32_t GetU32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}
inline uint64_t GetU64(const uint8_t* P) { return uint64_t{GetU32(P)} | uint64_t{GetU32(P + 4)} << 32; }
inline void PutU16(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
inline void PutU32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}
inline void PutU64(uint8_t* P, uint64_t V) {
  for (int I = 0; I < 8; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}
