#pragma once
// The record of one ZIP entry found in the input image.

#include <cstdint>
#include <string>

#include "engine/ZipFormat.h"

// Fields 1 to 17 are, in this order and encoded little-endian without gaps,
// the 42 bytes that follow the signature of a central directory file header;
// VersionNeeded to ExtraLength are likewise the 26 bytes that follow the
// signature of a local file header.
struct TFileInfo {
  uint8_t MadeByVersion = 0;
  uint8_t MadeByHost = 0;
  uint16_t VersionNeeded = 0;
  uint16_t GeneralFlags = 0;
  uint16_t CompressionMethod = 0;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;
  std::string EntryName;

  // The entry's place and extent at full width: the 32-bit fields above hold
  // them only while they fit (images and archives of 4 GiB and more, ZIP64
  // entries).
  int64_t InputOffset = 0;       // the local header's position in the input
  int64_t LocalPartLength = 0;   // bytes copied from there: header, name, extra field, data, descriptor
  uint64_t OutputOffset = 0;     // the local header's position in the new archive, once written
  // A ZIP64 entry's true sizes; CompressedSize and UncompressedSize then hold
  // kMax32 and the central directory carries these in a ZIP64 extra field.
  bool Zip64Sizes = false;
  uint64_t CompressedSize64 = 0;
  uint64_t UncompressedSize64 = 0;
  // What the archive's own central directory said of the entry: the position
  // in the image of a central header that agrees with it, whose extra fields
  // and comment the new central header carries; -1 when none does.
  int64_t CentralRecordAt = -1;
  // An entry kept on the central directory's word alone: where its data
  // stands in the image. Its local header is then written anew from these
  // fields, and InputOffset is where the old one stood. -1 for the others.
  int64_t RebuiltDataAt = -1;

  // The sizes that the local header states, at full width: a ZIP64 extra
  // field holds those whose header fields are all ones, the uncompressed size
  // first; without one, all ones is a size like any other. Reads the header
  // at InputOffset in Image, its extra field only as far as it lies inside
  // the image.
  struct TStatedSizes {
    uint64_t Compressed = 0, Uncompressed = 0;
    bool Zip64Extra = false;  // the header carries a ZIP64 extra field
  };
  TStatedSizes StatedSizes(const uint8_t* Image, int64_t ImageSize) const;
  // The data of the first record with this id in the local extra field, as
  // far as it lies inside the image; null when there is none.
  const uint8_t* LocalExtraField(const uint8_t* Image, int64_t ImageSize, uint16_t Id, uint16_t& Length) const;
  // Sets the values that the central directory gives an intact entry: the
  // 32-bit fields where a size fits them, and all ones with the true sizes in
  // a ZIP64 extra field where it does not (a size of exactly all ones
  // included, which readers would take for the ZIP64 mark).
  void SetCentralValues(uint32_t Crc, uint64_t Compressed, uint64_t Uncompressed);

  // Fills VersionNeeded to ExtraLength from the 26 bytes after a local header's signature.
  void ReadLocalFields(const uint8_t* Fields);
  // Fills fields 1 to 17 from the 42 bytes after a central header's signature.
  void ReadCentralFields(const uint8_t* Fields);
  // Fills Crc32, CompressedSize and UncompressedSize from the 12 bytes after a
  // data descriptor's signature.
  void ReadDescriptorFields(const uint8_t* Fields);
  // Writes fields 1 to 17 as the 42 bytes after a central header's signature.
  void WriteCentralFields(uint8_t* Fields) const;
};
