#include "engine/NextRecord.h"

#include "engine/EntryName.h"
#include "engine/ZipFormat.h"

namespace {

// A local header whose fields do not contradict the format: bytes that merely
// begin with its signature (inside some data) seldom pass.
bool PlausibleLocalHeader(const uint8_t* Image, int64_t Size, int64_t At) {
  if (Size - At < kLocalHeaderSize) return false;
  const uint8_t* Header = Image + At;
  const uint16_t NameLength = GetU16(Header + kLocalNameLengthAt);
  const int64_t DataStart = At + kLocalHeaderSize + NameLength + GetU16(Header + kLocalExtraLengthAt);
  return (GetU16(Header + kLocalVersionAt) & 0xFF) <= kLatestVersion && MethodDefined(GetU16(Header + kLocalMethodAt)) &&
         CheckEntryName(Image, Size, At + kLocalHeaderSize, NameLength, 0, true) == nullptr && DataStart <= Size;
}

}  // namespace

bool RecordOrEndAt(const uint8_t* Image, int64_t Size, int64_t At) {
  if (At == Size) return true;
  if (At < 0 || Size - At < 4) return false;
  switch (GetU32(Image + At)) {
    case kLocalHeaderSignature:
      return PlausibleLocalHeader(Image, Size, At);
    case kCentralHeaderSignature:
    case kEndOfCentralDirSignature:
    case kZip64EndSignature:
    case kZip64LocatorSignature:
      return true;
    default:
      return false;
  }
}
