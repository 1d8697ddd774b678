/*
 * Checks that TFileInfo reads and writes ZIP header fields at the right offsets and in
 * little-endian order. Both tests use counting byte patterns, so a misplaced field or swapped byte
 * shows up at its own position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/FileInfo.h"

// The record's fields 1 to 17 must give exactly the 42 bytes after a central
// header's signature, little-endian, whatever the host.
TEST(FileInfo, CentralFieldsAreTheFortyTwoLittleEndianBytes) {
  TFileInfo Info;
  // Each byte holds its offset plus one. Crc32, for instance, starts at offset 12 and must come
  // out as 0D 0E 0F 10.
  Info.MadeByVersion = 0x01;
  Info.MadeByHost = 0x02;
  Info.VersionNeeded = 0x0403;
  Info.GeneralFlags = 0x0605;
  Info.CompressionMethod = 0x0807;
  Info.ModTime = 0x0A09;
  Info.ModDate = 0x0C0B;
  Info.Crc32 = 0x100F0E0D;
  Info.CompressedSize = 0x14131211;
  Info.UncompressedSize = 0x18171615;
  Info.NameLength = 0x1A19;
  Info.ExtraLength = 0x1C1B;
  Info.CommentLength = 0x1E1D;
  Info.DiskNumberStart = 0x201F;
  Info.InternalAttributes = 0x2221;
  Info.ExternalAttributes = 0x26252423;
  Info.LocalHeaderOffset = 0x2A292827;
  std::vector<uint8_t> Bytes(kCentralFieldsSize);
  Info.WriteCentralFields(Bytes.data());
  for (int I = 0; I < kCentralFieldsSize; ++I) EXPECT_EQ(Bytes[I], I + 1) << "byte " << I;
}

TEST(FileInfo, LocalAndDescriptorFieldsReadAsTheyLieInTheHeader) {
  std::vector<uint8_t> Local(kLocalFieldsSize);
  // Starting at 3 gives these bytes the values they have at offsets 2 to 27 in the test above.
  for (int I = 0; I < kLocalFieldsSize; ++I) Local[I] = static_cast<uint8_t>(0x03 + I);
  TFileInfo Info;
  Info.ReadLocalFields(Local.data());
  std::vector<uint8_t> Central(kCentralFieldsSize);
  Info.WriteCentralFields(Central.data());
  // The local fields are bytes 2 to 27 of the central ones.
  EXPECT_EQ(std::vector<uint8_t>(Central.begin() + 2, Central.begin() + 28), Local);

  // The 0x80 in the last byte sets the top bit, so the third size must read as unsigned
  // 0x80000003.
  const uint8_t Descriptor[kDescriptorFieldsSize] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0x80};
  Info.ReadDescriptorFields(Descriptor);
  EXPECT_EQ(Info.Crc32, 1u);
  EXPECT_EQ(Info.CompressedSize, 2u);
  EXPECT_EQ(Info.UncompressedSize, 0x80000003u);
}
