#pragma once
// The data descriptor that follows a deferred entry's data (APPNOTE 4.3.9),
// in any of its forms: with or without its optional signature, with 4-byte
// sizes or, for ZIP64 entries, 8-byte ones.

#include <atomic>
#include <cstdint>

struct TDescriptorClaim {
  uint32_t Crc = 0;
  uint64_t Compressed = 0, Uncompressed = 0;
  bool WideFirst = false;  // try the 8-byte forms first (the header has a ZIP64 extra field)
};

// The length of the first descriptor form at At that lies wholly inside the
// image [0, Size) and states Claim's sizes and, when CheckCrc, its CRC; 0 when
// none does.
int AgreeingDescriptor(const uint8_t* Image, int64_t Size, int64_t At, const TDescriptorClaim& Claim, bool CheckCrc);

// Where deferred stored data that begins at DataStart ends: at the first
// position DataEnd whose descriptor states DataEnd - DataStart for both sizes
// and the CRC-32 of the bytes before it. Sets End just after that descriptor,
// and Crc.
// A descriptor without its signature that would make the data empty (twelve
// or twenty zero bytes) counts only when a ZIP record or the image's end
// follows it, so that data beginning with zeros is not taken for an empty
// entry. Returns false when no descriptor agrees, or when Cancel was set.
// Searched counts the bytes searched, found or not.
bool FindStoredDataEnd(const uint8_t* Image, int64_t Size, int64_t DataStart, bool WideFirst,
                       const std::atomic<bool>& Cancel, int64_t& DataEnd, int64_t& End, uint32_t& Crc,
                       int64_t& Searched);
