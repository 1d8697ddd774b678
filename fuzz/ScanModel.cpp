#include "fuzz/ScanModel.h"

#include <algorithm>

#include "fuzz/ZipLayout.h"

namespace {

// The signatures as the bytes that stand in the image.
constexpr uint8_t kLocalHeaderBytes[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr uint8_t kDescriptorBytes[4] = {0x50, 0x4B, 0x07, 0x08};
// Data descriptor field offsets, after its signature (APPNOTE 4.3.9).
constexpr int kDescriptorCompressedAt = 8;
constexpr int kDescriptorUncompressedAt = 12;

constexpr int kMaxNameLength = 80;

std::vector<int64_t> AllSignatures(const uint8_t* Image, size_t Size, const uint8_t (&Signature)[4]) {
  std::vector<int64_t> Found;
  for (size_t At = 0; At + 4 <= Size; ++At)
    if (std::equal(Signature, Signature + 4, Image + At)) Found.push_back(static_cast<int64_t>(At));
  return Found;
}

// The first signature at or after From, when it has at least Room + 1 bytes
// from its first byte to the end of the image; -1 otherwise. A later
// signature has even less room, so only the first one counts. A local header
// needs 31 bytes, a descriptor its 16, which may end the image.
int64_t FirstWithRoom(const std::vector<int64_t>& All, int64_t From, int64_t Room, int64_t Size) {
  const auto It = std::lower_bound(All.begin(), All.end(), From);
  if (It == All.end() || *It + Room >= Size) return -1;
  return *It;
}

// Sizes of all ones take their values from a ZIP64 extra field (id 1) in the
// local extra field at ExtraAt, as far as it lies inside the image: first
// the uncompressed size, then the compressed one, each where it is all ones.
void Zip64Sizes(const uint8_t* Image, int64_t Size, int64_t ExtraAt, int64_t ExtraLength, uint64_t& Compressed,
                uint64_t& Uncompressed) {
  const int64_t ExtraEnd = std::min(Size, ExtraAt + ExtraLength);
  for (int64_t At = ExtraAt; ExtraEnd - At >= 4;) {
    const int64_t Length = GetU16(Image + At + 2);
    if (ExtraEnd - At - 4 < Length) return;
    if (GetU16(Image + At) == kZip64ExtraId) {
      int64_t Value = At + 4;
      if (Uncompressed == kAllOnes32 && At + 4 + Length - Value >= 8) {
        Uncompressed = GetU64(Image + Value);
        Value += 8;
      }
      if (Compressed == kAllOnes32 && At + 4 + Length - Value >= 8) Compressed = GetU64(Image + Value);
      return;
    }
    At += 4 + Length;
  }
}

void Judge(const uint8_t* Image, int64_t Size, const std::vector<int64_t>& Descriptors, TModelEntry& Entry) {
  const uint8_t* Header = Image + Entry.Position;
  const uint16_t Flags = GetU16(Header + kLocalFlagsAt);
  uint64_t Compressed = GetU32(Header + kLocalCompressedAt);
  uint64_t Uncompressed = GetU32(Header + kLocalUncompressedAt);
  uint32_t Crc = GetU32(Header + kLocalCrcAt);
  const int64_t NameLength = GetU16(Header + kLocalNameLengthAt);
  const int64_t ExtraLength = GetU16(Header + kLocalExtraLengthAt);

  if (NameLength == 0 || NameLength > kMaxNameLength) return;
  const int64_t NameStart = Entry.Position + kLocalHeaderSize;
  if (NameStart + NameLength > Size) {
    Entry.NameOutside = true;
    return;
  }
  const uint8_t* Name = Image + NameStart;
  for (int64_t I = 0; I < NameLength; ++I)
    if (Name[I] < 0x20) return;
  Entry.Filename.assign(reinterpret_cast<const char*>(Name), static_cast<size_t>(NameLength));

  const int64_t DataStart = NameStart + NameLength + ExtraLength;
  int64_t End;
  if (Flags & kFlagDataDescriptor) {
    const int64_t At = FirstWithRoom(Descriptors, DataStart - 3, kDescriptorSize - 1, Size);
    if (At < 0) return;
    Crc = GetU32(Image + At + 4);
    Compressed = GetU32(Image + At + kDescriptorCompressedAt);
    Uncompressed = GetU32(Image + At + kDescriptorUncompressedAt);
    if (At != DataStart + static_cast<int64_t>(Compressed)) return;
    End = At + kDescriptorSize;
  } else {
    if (Compressed == kAllOnes32 || Uncompressed == kAllOnes32)
      Zip64Sizes(Image, Size, NameStart + NameLength, ExtraLength, Compressed, Uncompressed);
    if (Compressed > static_cast<uint64_t>(Size)) return;
    End = DataStart + static_cast<int64_t>(Compressed);
  }
  if (End > Size) return;
  if (Compressed > Uncompressed) return;
  Entry.Intact = true;
  Entry.End = End;
  Entry.Crc = Crc;
  Entry.Compressed = Compressed;
  Entry.Uncompressed = Uncompressed;
}

}  // namespace

std::vector<TModelEntry> ModelScan(const uint8_t* Image, size_t Size) {
  const auto Headers = AllSignatures(Image, Size, kLocalHeaderBytes);
  const auto Descriptors = AllSignatures(Image, Size, kDescriptorBytes);
  const int64_t N = static_cast<int64_t>(Size);
  std::vector<TModelEntry> Entries;
  int64_t From = 0;  // first candidate position of the next search
  for (;;) {
    const int64_t At = FirstWithRoom(Headers, From, kLocalHeaderSize, N);
    if (At < 0) break;
    TModelEntry Entry;
    Entry.Position = At;
    Judge(Image, N, Descriptors, Entry);
    // After an intact entry, a header may still begin in its last three bytes.
    From = Entry.Intact ? Entry.End - 3 : At + 1;
    Entries.push_back(std::move(Entry));
  }
  return Entries;
}
