#pragma once
// Signatures and field offsets of the ZIP records (APPNOTE.TXT) that the
// fuzz target's checks read, and little-endian access to their fields,
// written out here rather than taken from the engine so that the checks do
// not share the engine's mistakes.

#include <cstdint>


inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr uint32_t kDescriptorSignature = 0x08074B50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr int kLocalHeaderSize = 30;
inline constexpr int kDescriptorSize = 16;
inline constexpr int kCentralHeaderSize = 46;
inline constexpr int kEndOfCentralDirSize = 22;
inline constexpr int kZip64EndSize = 56;
inline constexpr int kZip64LocatorSize = 20;
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kZip64Version = 45;  // version needed for ZIP64 values
inline constexpr uint64_t kAllOnes16 = 0xFFFF;   // a 16-bit field that overflowed
inline constexpr uint64_t kAllOnes32 = 0xFFFFFFFF;  // a 32-bit field that overflowed

// Local header (APPNOTE 4.3.7).
inline constexpr int kLocalVersionAt = 4;
inline constexpr int kLocalFlagsAt = 6;
inline constexpr int kLocalMethodAt = 8;
inline constexpr int kLocalCrcAt = 14;
inline constexpr int kLocalCompressedAt = 18;
inline constexpr int kLocalUncompressedAt = 22;
inline constexpr int kLocalNameLengthAt = 26;
inline constexpr int kLocalExtraLengthAt = 28;
// Central header (APPNOTE 4.3.12).
inline constexpr int kCentralMadeByAt = 4;
inline constexpr int kCentralVersionAt = 6;
inline constexpr int kCentralCrcAt = 16;
inline constexpr int kCentralCompressedAt = 20;
inline constexpr int kCentralUncompressedAt = 24;
inline constexpr int kCentralNameLengthAt = 28;
inline constexpr int kCentralExtraLengthAt = 30;
inline constexpr int kCentralCommentLengthAt = 32;
inline constexpr int kCentralDiskAt = 34;
inline constexpr int kCentralInternalAt = 36;
inline constexpr int kCentralExternalAt = 38;
inline constexpr int kCentralOffsetAt = 42;
// End of central directory record (APPNOTE 4.3.16).
inline constexpr int kEndDiskAt = 4;
inline constexpr int kEndCentralDiskAt = 6;
inline constexpr int kEndDiskCountAt = 8;
inline constexpr int kEndCountAt = 10;
inline constexpr int kEndSizeAt = 12;
inline constexpr int kEndOffsetAt = 16;
inline constexpr int kEndCommentLengthAt = 20;
// ZIP64 end of central directory record (APPNOTE 4.3.14) and locator (4.3.15).
inline constexpr int kZip64EndCentralSizeAt = 40;
inline constexpr int kZip64EndCentralOffsetAt = 48;
inline constexpr int kZip64LocatorRecordAt = 8;

// Little-endian fields, byte by byte.
inline uint16_t GetU16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
inline uint32_t GetU32(const uint8_t* P) { return GetU16(P) | uint32_t{GetU16(P + 2)} << 16; }
inline uint64_t GetU64(const uint8_t* P) { return GetU32(P) | uint64_t{GetU32(P + 4)} << 32; }
