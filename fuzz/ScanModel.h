#pragma once
// A second, deliberately plain account of what the salvage engine must find in
// an image: every local header with room, judged by the same rules, written
// without the engine's skip tables or descriptor memory so that the two can be
// held against each other. Positions come from sorted lists of every
// signature in the image, found byte by byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TModelEntry {
  int64_t Position = 0;     // of the local header's signature
  int64_t End = 0;          // just after the data, or after the data descriptor; intact entries only
  bool Intact = false;
  bool NameOutside = false;  // the name runs past the image: any prefix of what is there may be reported
  std::string Filename;      // as it must be reported
  // An intact entry's values for the central directory: from the local
  // header, its ZIP64 extra field, or the data descriptor.
  uint32_t Crc = 0;
  uint64_t Compressed = 0, Uncompressed = 0;
};

// One entry per local header found, in increasing order of position.
std::vector<TModelEntry> ModelScan(const uint8_t* Image, size_t Size);
