#pragma once
// The data descriptor that follows a deferred entry's data (APPNOTE 4.3.9),
// in any of its forms: with or without its optional signature, with 4-byte
// sizes or, for ZIP64 entries, 8-byte ones.

#include <cstdint>
#include <optional>

#include "engine/WorkMeter.h"

struct TDescriptorClaim {
  uint32_t Crc = 0;
  uint64_t Compressed = 0, Uncompressed = 0;
  bool WideFirst = false;  // try the 8-byte forms first (the header has a ZIP64 extra field)
};

// The length of the first descriptor form at At that lies wholly inside the
// image [0, Size) and states Claim's sizes and, when CheckCrc, its CRC; 0 when
// none does.
int AgreeingDescriptor(const uint8_t* Image, int64_t Size, int64_t At, const TDescriptorClaim& Claim, bool CheckCrc);

// Where deferred stored data that begins at DataStart ends: at a position
// DataEnd whose descriptor, in any form, states DataEnd - DataStart for both
// sizes and the CRC-32 of the bytes before it, which must be StatedCrc when
// the local header states one. Stored data may hold anything, descriptors
// included, so the end chosen is the first whose descriptor is followed by
// the next record of an archive or by the image's end (RecordOrEndAt); only
// when none is, the first agreeing descriptor at all, though never one that
// would make the data empty. Sets End just after that
// descriptor, and Crc. Charges Meter for every byte searched; returns false
// when no descriptor agrees, or when the meter stopped the search.
bool FindStoredDataEnd(const uint8_t* Image, int64_t Size, int64_t DataStart, bool WideFirst,
                       std::optional<uint32_t> StatedCrc, TWorkMeter& Meter, int64_t& DataEnd, int64_t& End,
                       uint32_t& Crc);
