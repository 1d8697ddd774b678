#pragma once
// Signatures, flags and field values of the ZIP file format (APPNOTE.TXT)
// that the engine reads and writes. Sizes of the fixed records are in
// "engine/FileInfo.h".

#include <cstdint>

// Signatures, as little-endian 32-bit values of their four bytes.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;       // "PK\3\4"
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50;    // "PK\7\8"
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;     // "PK\1\2"
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;   // "PK\5\6"
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;          // "PK\6\6"
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;      // "PK\6\7"

// General purpose bit flag.
inline constexpr uint16_t kFlagEncrypted = 0x0001;       // bit 0
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;  // bit 3: CRC and sizes follow the data

// Compression methods.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// The ZIP64 extended information extra field (APPNOTE 4.5.3): its values
// appear only for the header fields that hold all ones, in the order
// uncompressed size, compressed size, local header offset.
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kZip64Version = 45;  // version 4.5: ZIP64 format extensions

inline constexpr int kZip64EndSize = 56;       // ZIP64 end of central directory record, without extensible data
inline constexpr int kZip64LocatorSize = 20;   // ZIP64 end of central directory locator
inline constexpr uint64_t kMax16 = 0xFFFF;
