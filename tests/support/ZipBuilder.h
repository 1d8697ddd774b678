#pragma once
// The in-memory ZIP builder of every test suite: local entries byte by byte
// (any flags, any CRC, for damaged images), whole archives as an archiver
// writes them (true CRCs, stored or deflated data, a central directory and
// its end record), and the small byte helpers both are made of. Fields are
// written little-endian, byte by byte.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kBit3 = 0x0008;  // CRC and sizes in a descriptor after the data
inline constexpr uint16_t kStored = 0, kDeflated = 8;

void Append(Bytes& To, const std::string& Text);
void AppendU16(Bytes& To, uint16_t V);
void AppendU32(Bytes& To, uint32_t V);
void AppendU64(Bytes& To, uint64_t V);

// The ZIP format's CRC-32 (zlib's).
uint32_t Crc32Of(const std::string& Data);
// Raw deflate (no zlib wrapper), as method 8 holds it, from zlib at Level
// with Strategy.
std::string Deflated(const std::string& Data, int Level = 6, int Strategy = Z_DEFAULT_STRATEGY);
// Bytes that deflate cannot shrink, the same for the same Seed.
std::string Incompressible(size_t Length, uint32_t Seed = 7);

// One stored local entry, for images whose bytes a test damages.
struct TEntrySpec {
  TEntrySpec(std::string Name, std::string Data, uint16_t Flags = 0, std::string Extra = "",
             uint32_t Crc = 0x12345678)
      : Name(std::move(Name)), Data(std::move(Data)), Flags(Flags), Extra(std::move(Extra)), Crc(Crc) {}
  std::string Name;
  std::string Data;
  uint16_t Flags;      // kBit3: sizes and CRC in a descriptor after the data
  std::string Extra;   // the local extra field
  uint32_t Crc;        // as stated, whatever the data's
};

// A local header, name, extra field, data and, with kBit3, a data descriptor
// whose sizes are the data's; a bit-3 header holds zeros for CRC and sizes.
Bytes LocalEntry(const TEntrySpec& E);
// The local entries one after another.
Bytes Entries(const std::vector<TEntrySpec>& Specs);

Bytes Plus(Bytes B, const Bytes& More);
Bytes Cut(Bytes B, size_t Less);
// Image with 100 bytes of a program stub in front.
Bytes Plus100(const Bytes& B);

// One member of a whole archive.
struct TZipMember {
  std::string Name;
  std::string Content;
  uint16_t Method = kStored;  // kStored or kDeflated
};

// A whole, intact archive: each member's local entry with its true CRC and
// sizes, then the central directory and its end record.
Bytes WholeZip(const std::vector<TZipMember>& Members);

// Where the central directory of a whole archive begins, read from its end
// record (which has no comment).
uint32_t CentralDirectoryOffset(const Bytes& Zip);
