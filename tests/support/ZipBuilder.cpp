/*
 * Builds ZIP images in memory, byte by byte, for tests to damage or compare. One path writes bare
 * local entries from a spec, whose CRC and flags are taken as given, so that they may contradict
 * the data. The other writes a complete archive, computing each CRC and size and collecting the
 * central directory alongside the entries. Both go through the little-endian append helpers.
 */
#include "tests/support/ZipBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
// The size holds for an end record without an archive comment, which is what WholeZip writes.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndRecordDirectoryOffset = 16;
// DOS format: 12 << 11 is 0x6000, and (2025 - 1980) << 9 | 1 << 5 | 1 is 0x5A21.
constexpr uint16_t kTime = 0x6000, kDate = 0x5A21;  // 12:00, 2025-01-01

uint16_t VersionNeeded(uint16_t Method) { return Method == kDeflated ? 20 : 10; }

}  // namespace

void Append(Bytes& To, const std::string& Text) { To.insert(To.end(), Text.begin(), Text.end()); }
// The low byte goes first, as ZIP requires; the wider helpers build on this one, so 0x04034B50
// comes out as 50 4B 03 04.
void AppendU16(Bytes& To, uint16_t V) { To.push_back(V & 0xFF), To.push_back(V >> 8); }
void AppendU32(Bytes& To, uint32_t V) { AppendU16(To, V & 0xFFFF), AppendU16(To, V >> 16); }
void AppendU64(Bytes& To, uint64_t V) { AppendU32(To, static_cast<uint32_t>(V)), AppendU32(To, V >> 32); }

uint32_t Crc32Of(const std::string& Data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
}

std::string Deflated(const std::string& Data, int Level, int Strategy) {
  z_stream Stream{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, the form
  // ZIP entries hold.
  if (deflateInit2(&Stream, Level, Z_DEFLATED, -15, 8, Strategy) != Z_OK) throw std::runtime_error("zlib");
  // deflateBound is the worst case for this input, so a single deflate call with Z_FINISH can
  // complete; the surplus is cut off at the end.
  std::string Out(deflateBound(&Stream, static_cast<uLong>(Data.size())), '\0');
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  Stream.avail_in = static_cast<uInt>(Data.size());
  Stream.next_out = reinterpret_cast<Bytef*>(Out.data());
  Stream.avail_out = static_cast<uInt>(Out.size());
  const int Code = deflate(&Stream, Z_FINISH);
  deflateEnd(&Stream);
  if (Code != Z_STREAM_END) throw std::runtime_error("zlib");
  Out.resize(Stream.total_out);
  return Out;
}

std::string Incompressible(size_t Length, uint32_t Seed) {
  std::string Out(Length, '\0');
  for (auto& C : Out) {
    // A linear congruential generator modulo 2^32, so a seed gives the same bytes in every run.
    // The top byte is used because the low bits repeat after short periods. Seed 7 becomes
    // 3429651764, whose top byte is 0xCC.
    Seed = Seed * 1103515245 + 12345;
    C = static_cast<char>(Seed >> 24);
  }
  return Out;
}

Bytes LocalEntry(const TEntrySpec& E) {
  // With bit 3 set, the header's CRC and sizes are zero and the real values follow the data in a
  // descriptor.
  const bool Deferred = E.Flags & kBit3;
  const uint32_t Size = static_cast<uint32_t>(E.Data.size());
  Bytes B;
  AppendU32(B, kLocalHeaderSignature);
  AppendU16(B, 20);  // version needed
  AppendU16(B, E.Flags);
  AppendU16(B, kStored);
  AppendU16(B, kTime);
  AppendU16(B, kDate);
  // The CRC comes from the spec and is not checked against Data, so an entry can be made to look
  // damaged.
  AppendU32(B, Deferred ? 0 : E.Crc);
  AppendU32(B, Deferred ? 0 : Size);
  AppendU32(B, Deferred ? 0 : Size);
  AppendU16(B, static_cast<uint16_t>(E.Name.size()));
  AppendU16(B, static_cast<uint16_t>(E.Extra.size()));
  Append(B, E.Name);
  Append(B, E.Extra);
  Append(B, E.Data);
  if (Deferred) {
    AppendU32(B, kDescriptorSignature);
    AppendU32(B, E.Crc);
    AppendU32(B, Size);
    AppendU32(B, Size);
  }
  return B;
}

Bytes Entries(const std::vector<TEntrySpec>& Specs) {
  Bytes B;
  for (const auto& S : Specs) {
    Bytes E = LocalEntry(S);
    B.insert(B.end(), E.begin(), E.end());
  }
  return B;
}

Bytes Plus(Bytes B, const Bytes& More) {
  B.insert(B.end(), More.begin(), More.end());
  return B;
}

Bytes Cut(Bytes B, size_t Less) {
  // Less must not exceed B's size, since the unsigned subtraction would wrap to a huge length.
  B.resize(B.size() - Less);
  return B;
}

// The 100 bytes go in front, moving every offset in B up by 100.
Bytes Plus100(const Bytes& B) { return Plus(Bytes(100, 0x90), B); }

Bytes WholeZip(const std::vector<TZipMember>& Members) {
  Bytes Zip, Directory;
  for (const TZipMember& M : Members) {
    const std::string Data = M.Method == kDeflated ? Deflated(M.Content) : M.Content;
    // The CRC covers the content before compression, while the first of the two sizes is that of
    // the stored or deflated data.
    const uint32_t Crc = Crc32Of(M.Content);
    // Taken before the header is appended, so it points at this entry's signature; the directory
    // record repeats it.
    const uint32_t Offset = static_cast<uint32_t>(Zip.size());
    const auto NameLength = static_cast<uint16_t>(M.Name.size());
    AppendU32(Zip, kLocalHeaderSignature);
    AppendU16(Zip, VersionNeeded(M.Method));
    AppendU16(Zip, 0);  // flags
    AppendU16(Zip, M.Method);
    AppendU16(Zip, kTime);
    AppendU16(Zip, kDate);
    AppendU32(Zip, Crc);
    AppendU32(Zip, static_cast<uint32_t>(Data.size()));
    AppendU32(Zip, static_cast<uint32_t>(M.Content.size()));
    AppendU16(Zip, NameLength);
    AppendU16(Zip, 0);  // extra field length
    Append(Zip, M.Name);
    Append(Zip, Data);

    AppendU32(Directory, kCentralHeaderSignature);
    AppendU16(Directory, 0x0314);  // made by: Unix, 2.0
    AppendU16(Directory, VersionNeeded(M.Method));
    AppendU16(Directory, 0);  // flags
    AppendU16(Directory, M.Method);
    AppendU16(Directory, kTime);
    AppendU16(Directory, kDate);
    AppendU32(Directory, Crc);
    AppendU32(Directory, static_cast<uint32_t>(Data.size()));
    AppendU32(Directory, static_cast<uint32_t>(M.Content.size()));
    AppendU16(Directory, NameLength);
    AppendU16(Directory, 0);           // extra field length
    AppendU16(Directory, 0);           // comment length
    AppendU16(Directory, 0);           // disk number start
    AppendU16(Directory, 0);           // internal attributes
    // The upper 16 bits hold the Unix mode, giving 0x81A40000.
    AppendU32(Directory, 0100644u << 16);  // external attributes: a regular file, rw-r--r--
    AppendU32(Directory, Offset);
    Append(Directory, M.Name);
  }
  // Must be read before the directory is appended, while Zip ends with the last entry's data.
  const uint32_t DirectoryOffset = static_cast<uint32_t>(Zip.size());
  const auto Count = static_cast<uint16_t>(Members.size());
  Zip = Plus(std::move(Zip), Directory);
  AppendU32(Zip, kEndRecordSignature);
  AppendU16(Zip, 0);  // this disk
  AppendU16(Zip, 0);  // the directory's disk
  AppendU16(Zip, Count);
  AppendU16(Zip, Count);
  AppendU32(Zip, static_cast<uint32_t>(Directory.size()));
  AppendU32(Zip, DirectoryOffset);
  AppendU16(Zip, 0);  // comment length
  return Zip;
}

uint32_t CentralDirectoryOffset(const Bytes& Zip) {
  // Finds the field by counting back from the end, so Zip must end with a comment-free end record:
  // in a 1000-byte archive the record starts at 978 and the field at 994.
  const size_t At = Zip.size() - kEndRecordSize + kEndRecordDirectoryOffset;
  // The top byte is widened to unsigned first, because shifting it by 24 as an int could reach the
  // sign bit.
  return static_cast<uint32_t>(Zip[At] | Zip[At + 1] << 8 | Zip[At + 2] << 16 | static_cast<uint32_t>(Zip[At + 3]) << 24);
}
