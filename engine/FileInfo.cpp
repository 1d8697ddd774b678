#include "engine/FileInfo.h"

void TFileInfo::ReadLocalFields(const uint8_t* F) {
  VersionNeeded = GetU16(F + 0);
  GeneralFlags = GetU16(F + 2);
  CompressionMethod = GetU16(F + 4);
  ModTime = GetU16(F + 6);
  ModDate = GetU16(F + 8);
  Crc32 = GetU32(F + 10);
  CompressedSize = GetU32(F + 14);
  UncompressedSize = GetU32(F + 18);
  NameLength = GetU16(F + 22);
  ExtraLength = GetU16(F + 24);
}

void TFileInfo::ReadDescriptorFields(const uint8_t* F) {
  Crc32 = GetU32(F + 0);
  CompressedSize = GetU32(F + 4);
  UncompressedSize = GetU32(F + 8);
}

void TFileInfo::WriteCentralFields(uint8_t* F) const {
  F[0] = MadeByVersion;
  F[1] = MadeByHost;
  PutU16(F + 2, VersionNeeded);
  PutU16(F + 4, GeneralFlags);
  PutU16(F + 6, CompressionMethod);
  PutU16(F + 8, ModTime);
  PutU16(F + 10, ModDate);
  PutU32(F + 12, Crc32);
  PutU32(F + 16, CompressedSize);
  PutU32(F + 20, UncompressedSize);
  PutU16(F + 24, NameLength);
  PutU16(F + 26, ExtraLength);
  PutU16(F + 28, CommentLength);
  PutU16(F + 30, DiskNumberStart);
  PutU16(F + 32, InternalAttributes);
  PutU32(F + 34, ExternalAttributes);
  PutU32(F + 38, LocalHeaderOffset);
}
