#include "engine/CentralDirectory.h"

#include <string.h>

#include <algorithm>

#include "engine/EntryName.h"
#include "engine/ZipFormat.h"

namespace {

// Central header fields (4.3.12), by offset from the signature.
constexpr int kCentralNameLengthAt = 28;
constexpr int kCentralExtraLengthAt = 30;
constexpr int kCentralCommentLengthAt = 32;
constexpr int kCentralDiskAt = 34;
// End of central directory record fields (4.3.16).
constexpr int kEndTotalEntriesAt = 10;
constexpr int kEndDirectorySizeAt = 12;
constexpr int kEndDirectoryOffsetAt = 16;
constexpr int kEndCommentLengthAt = 20;
// ZIP64 end of central directory record fields (4.3.14).
constexpr int kZip64EndTotalEntriesAt = 32;
constexpr int kZip64EndDirectorySizeAt = 40;
constexpr int kZip64EndDirectoryOffsetAt = 48;
// The archive comment is at most this long, so the end record stands in the
// image's last kEndOfCentralDirSize + kMax16 bytes.
constexpr int64_t kEndSearchSpan = kEndOfCentralDirSize + 0xFFFF;
// The image is searched for header signatures in pieces of this size, each
// charged before it is searched.
constexpr int64_t kPiece = int64_t{1} << 20;

std::string_view ViewOf(const uint8_t* Image, int64_t At, int64_t Length) {
  return {reinterpret_cast<const char*>(Image + At), static_cast<size_t>(Length)};
}

// The end record whose comment ends at the image's end, searched backwards
// from the end as readers do; -1 when there is none.
int64_t TailEndRecord(const uint8_t* Image, int64_t Size) {
  for (int64_t At = Size - kEndOfCentralDirSize; At >= 0 && At >= Size - kEndSearchSpan; --At)
    if (GetU32(Image + At) == kEndOfCentralDirSignature &&
        At + kEndOfCentralDirSize + GetU16(Image + At + kEndCommentLengthAt) == Size)
      return At;
  return -1;
}

}  // namespace

bool ReadCentralRecord(const uint8_t* Image, int64_t Size, int64_t At, TCentralRecord& Record) {
  if (At < 0 || Size - At < kCentralHeaderSize || GetU32(Image + At) != kCentralHeaderSignature) return false;
  const uint8_t* Header = Image + At;
  Record = TCentralRecord{};
  Record.At = At;
  Record.Fields.ReadCentralFields(Header + 4);
  const TFileInfo& F = Record.Fields;
  if ((F.VersionNeeded & 0xFF) > kLatestVersion) return false;  // a version that exists
  if (!MethodDefined(F.CompressionMethod)) return false;        // a method the format defines
  const int64_t NameAt = At + kCentralHeaderSize;
  if (CheckEntryName(Image, Size, NameAt, F.NameLength, 0, true) != nullptr) return false;  // a name, wholly there
  Record.Name = ViewOf(Image, NameAt, F.NameLength);
  const int64_t ExtraAt = NameAt + F.NameLength;
  const int64_t CommentAt = ExtraAt + GetU16(Header + kCentralExtraLengthAt);
  Record.End = CommentAt + GetU16(Header + kCentralCommentLengthAt);
  if (CommentAt <= Size) Record.Extra = ViewOf(Image, ExtraAt, CommentAt - ExtraAt);
  if (Record.End <= Size) Record.Comment = ViewOf(Image, CommentAt, Record.End - CommentAt);

  Record.Compressed = F.CompressedSize;
  Record.Uncompressed = F.UncompressedSize;
  Record.Offset = F.LocalHeaderOffset;
  Record.Disk = GetU16(Header + kCentralDiskAt);
  // The ZIP64 extra field holds, in this order, the values whose fields are all ones.
  const auto* Extra = reinterpret_cast<const uint8_t*>(Record.Extra.data());
  const uint8_t* ExtraEnd = Extra + Record.Extra.size();
  while (ExtraEnd - Extra >= kExtraRecordHeaderSize) {
    const uint16_t Id = GetU16(Extra), Length = GetU16(Extra + 2);
    const uint8_t* Value = Extra + kExtraRecordHeaderSize;
    if (ExtraEnd - Value < Length) break;
    if (Id == kZip64ExtraId) {
      const uint8_t* ValuesEnd = Value + Length;
      auto Take = [&](uint64_t& Field, uint64_t Mark, int Width) {
        if (Field != Mark || ValuesEnd - Value < Width) return;
        Field = Width == 8 ? GetU64(Value) : GetU32(Value);
        Value += Width;
      };
      uint64_t Disk = Record.Disk;
      Take(Record.Uncompressed, kMax32, 8);
      Take(Record.Compressed, kMax32, 8);
      Take(Record.Offset, kMax32, 8);
      Take(Disk, kMax16, 4);
      Record.Disk = static_cast<uint32_t>(Disk);
      break;
    }
    Extra = Value + Length;
  }
  return true;
}

void TCentralDirectory::Find(TWorkMeter& Meter, const std::function<bool(int64_t At)>& Skipped) {
  if (FindWhole(Meter, Skipped)) return;
  FTailShift.reset();
  FRecords.clear();
  FComment = {};
  SearchAll(Meter, Skipped);
}

bool TCentralDirectory::FindAtTail(TWorkMeter& Meter) {
  if (FindWhole(Meter, [](int64_t) { return false; })) return true;
  FTailShift.reset();
  FRecords.clear();
  FComment = {};
  return false;
}

// The directory that the end record at the image's end describes, when each
// of its headers stands whole right after the one before and the last ends
// where the end records begin, and none is to be skipped.
bool TCentralDirectory::FindWhole(TWorkMeter& Meter, const std::function<bool(int64_t At)>& Skipped) {
  if (!Meter.Charge(static_cast<uint64_t>(std::min(FSize, kEndSearchSpan)))) return false;
  const int64_t End = TailEndRecord(FImage, FSize);
  if (End < 0) return false;
  uint64_t Count = GetU16(FImage + End + kEndTotalEntriesAt);
  uint64_t Size = GetU32(FImage + End + kEndDirectorySizeAt);
  uint64_t Offset = GetU32(FImage + End + kEndDirectoryOffsetAt);
  int64_t DirectoryEnd = End;
  if (Count == kMax16 || Size == kMax32 || Offset == kMax32) {
    // The ZIP64 end record, without extensible data, and its locator stand right before.
    const int64_t Zip64End = End - kZip64LocatorSize - kZip64EndSize;
    if (Zip64End < 0 || GetU32(FImage + End - kZip64LocatorSize) != kZip64LocatorSignature ||
        GetU32(FImage + Zip64End) != kZip64EndSignature)
      return false;
    Count = GetU64(FImage + Zip64End + kZip64EndTotalEntriesAt);
    Size = GetU64(FImage + Zip64End + kZip64EndDirectorySizeAt);
    Offset = GetU64(FImage + Zip64End + kZip64EndDirectoryOffsetAt);
    DirectoryEnd = Zip64End;
  }
  if (Size > static_cast<uint64_t>(DirectoryEnd) || Offset > static_cast<uint64_t>(FSize)) return false;
  const int64_t Begin = DirectoryEnd - static_cast<int64_t>(Size);
  if (!Meter.Charge(Size)) return false;
  int64_t At = Begin;
  for (uint64_t I = 0; I < Count; ++I) {
    TCentralRecord Record;
    if (Skipped(At) || !ReadCentralRecord(FImage, FSize, At, Record) || Record.End > DirectoryEnd) return false;
    FRecords.push_back(At);
    At = Record.End;
  }
  if (At != DirectoryEnd) return false;
  FTailShift = Begin - static_cast<int64_t>(Offset);
  FComment = ViewOf(FImage, End + kEndOfCentralDirSize, FSize - End - kEndOfCentralDirSize);
  return true;
}

// Every central header signature in the image, each header read where it
// stands; an end record right after a header found gives the comment.
void TCentralDirectory::SearchAll(TWorkMeter& Meter, const std::function<bool(int64_t At)>& Skipped) {
  static constexpr uint8_t kSignature[4] = {'P', 'K', 1, 2};
  for (int64_t Piece = 0; Piece < FSize; Piece += kPiece) {
    const int64_t PieceEnd = std::min(FSize, Piece + kPiece);
    if (!Meter.Charge(static_cast<uint64_t>(PieceEnd - Piece))) return;
    // A signature that begins in this piece may end in the next.
    const int64_t SearchEnd = std::min(FSize, PieceEnd + 3);
    for (int64_t From = Piece; From < PieceEnd;) {
      const void* Hit = memmem(FImage + From, static_cast<size_t>(SearchEnd - From), kSignature, sizeof kSignature);
      if (Hit == nullptr) break;
      const int64_t At = static_cast<const uint8_t*>(Hit) - FImage;
      if (At >= PieceEnd) break;
      From = At + 1;
      TCentralRecord Record;
      if (Skipped(At) || !ReadCentralRecord(FImage, FSize, At, Record)) continue;
      if (!Meter.Charge(static_cast<uint64_t>(kCentralHeaderSize + Record.Fields.NameLength))) return;
      FRecords.push_back(At);
      const int64_t Next = Record.End;
      if (Next >= 0 && Next <= FSize - kEndOfCentralDirSize && GetU32(FImage + Next) == kEndOfCentralDirSignature) {
        const int64_t CommentEnd = Next + kEndOfCentralDirSize + GetU16(FImage + Next + kEndCommentLengthAt);
        if (CommentEnd <= FSize) FComment = ViewOf(FImage, Next + kEndOfCentralDirSize, CommentEnd - Next - kEndOfCentralDirSize);
      }
    }
  }
}
