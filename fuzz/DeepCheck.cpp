#include "fuzz/DeepCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "fuzz/ArchiveCheck.h"
#include "fuzz/ZipLayout.h"

namespace {

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint64_t kLargestEncryptionOverhead = 16 + 2 + 10;  // AES-256: salt, verifier, authentication code
// The most any method may grow incompressible data: deflate's 5 bytes per
// 16 KiB block and its end, or 1 % and 600 bytes for the others.
uint64_t LargestGrowth(uint64_t Uncompressed) {
  return std::max<uint64_t>(5 * (Uncompressed / 16384 + 1) + 8, Uncompressed / 100 + 600);
}
// Methods that the deep judge decodes, unencrypted, besides stored and deflate.
constexpr uint16_t kOtherDecodedMethods[] = {9, 12, 14, 93, 95};
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr int kLatestVersion = 63;                             // of the ZIP format, 6.3
// Every method that the ZIP format defines (APPNOTE 4.4.5).
constexpr uint16_t kMethods[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 14, 16, 18, 19, 20, 93, 94, 95, 96, 97, 98, 99};

struct TCentral {
  const uint8_t* Header;
  uint32_t Crc;
  uint64_t Compressed, Uncompressed, LocalAt;
  bool Zip64 = false;  // it carries ZIP64 values
};

std::string At(const char* What, size_t Index) { return std::string(What) + " of kept entry " + std::to_string(Index); }

// The first local header signature at or after From with room for the fixed
// header and one byte more; -1 when there is none.
int64_t NextHeader(const std::vector<uint8_t>& Image, int64_t From) {
  static const uint8_t kSignature[4] = {0x50, 0x4B, 0x03, 0x04};
  const auto Found = std::search(Image.begin() + std::min<int64_t>(From, Image.size()), Image.end(), kSignature,
                                 kSignature + 4);
  return Image.end() - Found > kLocalHeaderSize ? Found - Image.begin() : -1;
}

// Where the entry at Offset ends by its header's stated sizes (no data
// descriptor; ZIP64 values where the sizes are all ones), when that lies
// inside the image and the image ends there or a record's signature begins
// there; -1 otherwise.
int64_t ConfirmedEnd(const std::vector<uint8_t>& Image, int64_t Offset) {
  const uint8_t* Local = Image.data() + Offset;
  if (GetU16(Local + kLocalFlagsAt) & kFlagDataDescriptor) return -1;
  const int64_t Size = static_cast<int64_t>(Image.size());
  const int64_t ExtraAt = Offset + kLocalHeaderSize + GetU16(Local + kLocalNameLengthAt);
  const int64_t DataStart = ExtraAt + GetU16(Local + kLocalExtraLengthAt);
  if (DataStart > Size) return -1;
  uint64_t Compressed = GetU32(Local + kLocalCompressedAt);
  const bool UncompressedWide = GetU32(Local + kLocalUncompressedAt) == kAllOnes32;
  if (Compressed == kAllOnes32) {
    for (int64_t At = ExtraAt; DataStart - At >= 4;) {
      const int64_t Length = GetU16(Local - Offset + At + 2);
      if (DataStart - At - 4 < Length) break;
      if (GetU16(Image.data() + At) == kZip64ExtraId) {
        const int64_t Value = At + 4 + (UncompressedWide ? 8 : 0);
        if (At + 4 + Length - Value >= 8) Compressed = GetU64(Image.data() + Value);
        break;
      }
      At += 4 + Length;
    }
  }
  if (Compressed > static_cast<uint64_t>(Size - DataStart)) return -1;
  const int64_t End = DataStart + static_cast<int64_t>(Compressed);
  if (End == Size) return End;
  if (Size - End < 4) return -1;
  const uint32_t Signature = GetU32(Image.data() + End);
  const bool Record = Signature == kLocalHeaderSignature || Signature == kCentralHeaderSignature ||
                      Signature == kEndOfCentralDirSignature || Signature == kZip64EndSignature ||
                      Signature == kZip64LocatorSignature;
  return Record ? End : -1;
}

// Where the central directory begins, as the end records say; the end
// record is the one whose comment ends the archive.
bool LocateCentral(const std::vector<uint8_t>& Output, uint64_t& CentralAt) {
  if (Output.size() < kEndOfCentralDirSize) return false;
  const uint8_t* End = Output.data() + Output.size() - kEndOfCentralDirSize;
  while (!(GetU32(End) == kEndOfCentralDirSignature &&
           End + kEndOfCentralDirSize + GetU16(End + kEndCommentLengthAt) == Output.data() + Output.size())) {
    if (End == Output.data() || Output.data() + Output.size() - End > kEndOfCentralDirSize + 0xFFFF) return false;
    --End;
  }
  CentralAt = GetU32(End + kEndOffsetAt);
  if (CentralAt == kAllOnes32 || GetU16(End + kEndCountAt) == kAllOnes16 || GetU32(End + kEndSizeAt) == kAllOnes32) {
    if (End - Output.data() < kZip64LocatorSize) return false;
    const uint64_t RecordAt = GetU64(End - kZip64LocatorSize + kZip64LocatorRecordAt);
    if (RecordAt > Output.size() - kZip64EndSize) return false;
    CentralAt = GetU64(Output.data() + RecordAt + kZip64EndCentralOffsetAt);
  }
  return CentralAt <= Output.size();
}

// Reads one central header at Pos; its ZIP64 extra field must hold exactly
// the values whose 32-bit fields are all ones.
std::string ReadCentral(const std::vector<uint8_t>& Output, uint64_t& Pos, TCentral& Central) {
  if (Pos + kCentralHeaderSize > Output.size()) return "central header past the end";
  const uint8_t* H = Output.data() + Pos;
  const uint16_t NameLength = GetU16(H + kCentralNameLengthAt), ExtraLength = GetU16(H + kCentralExtraLengthAt);
  if (Pos + kCentralHeaderSize + NameLength + ExtraLength > Output.size()) return "central header past the end";
  if (GetU32(H) != kCentralHeaderSignature) return "central header signature";
  Central = {H, GetU32(H + kCentralCrcAt), GetU32(H + kCentralCompressedAt), GetU32(H + kCentralUncompressedAt),
             GetU32(H + kCentralOffsetAt)};
  const uint8_t* Extra = H + kCentralHeaderSize + NameLength;
  int Wide = 0;
  for (uint64_t* Value : {&Central.Uncompressed, &Central.Compressed, &Central.LocalAt}) {
    if (*Value != kAllOnes32) continue;
    if (ExtraLength < 4 + 8 * (Wide + 1)) return "a value of all ones without its ZIP64 field";
    *Value = GetU64(Extra + 4 + 8 * Wide++);
  }
  // The ZIP64 values come first; what follows is what the old directory
  // said (or an AES entry's AES field), well formed.
  const uint16_t Zip64Length = Wide ? 4 + 8 * Wide : 0;
  if (ExtraLength < Zip64Length || (Wide && (GetU16(Extra) != kZip64ExtraId || GetU16(Extra + 2) != 8 * Wide)))
    return "central extra field without the ZIP64 values needed first";
  for (const uint8_t *Field = Extra + Zip64Length, *End = Extra + ExtraLength; Field < End;) {
    if (End - Field < 4 || End - Field - 4 < GetU16(Field + 2)) return "central extra field malformed";
    if (GetU16(Field) == kZip64ExtraId) return "a second ZIP64 field";
    Field += 4 + GetU16(Field + 2);
  }
  Central.Zip64 = Wide > 0;
  const uint16_t CommentLength = GetU16(H + kCentralCommentLengthAt);
  if (Pos + kCentralHeaderSize + NameLength + ExtraLength + CommentLength > Output.size())
    return "central header past the end";
  Pos += kCentralHeaderSize + NameLength + ExtraLength + CommentLength;
  return {};
}

// Decodes raw deflate data with zlib; true when the stream ends at its last byte.
bool Inflates(const uint8_t* Data, uint64_t Length, uint64_t& Produced, uint32_t& Crc) {
  if (Length > UINT32_MAX) return false;  // far beyond the fuzzer's inputs
  z_stream Stream{};
  if (inflateInit2(&Stream, -15) != Z_OK) return false;
  Stream.next_in = const_cast<Bytef*>(Data);
  Stream.avail_in = static_cast<uInt>(Length);
  uint8_t Out[16384];
  uLong Sum = crc32(0, nullptr, 0);
  bool Ended = false;
  for (;;) {
    Stream.next_out = Out;
    Stream.avail_out = sizeof Out;
    const int Code = inflate(&Stream, Z_NO_FLUSH);
    Sum = crc32(Sum, Out, static_cast<uInt>(sizeof Out - Stream.avail_out));
    Produced += sizeof Out - Stream.avail_out;
    if (Code == Z_STREAM_END) Ended = Stream.avail_in == 0;
    if (Code != Z_OK) break;
  }
  inflateEnd(&Stream);
  Crc = static_cast<uint32_t>(Sum);
  return Ended;
}

// The bytes after a deferred entry's data: one data descriptor, in any of
// its forms, stating the central values.
bool DescriptorStates(const uint8_t* Tail, uint64_t Length, const TCentral& C) {
  const bool Signed = Length == 16 || Length == 24;
  if (Length != 12 && Length != 16 && Length != 20 && Length != 24) return false;
  if (Signed && GetU32(Tail) != kDescriptorSignature) return false;
  const uint8_t* Fields = Tail + (Signed ? 4 : 0);
  const bool Wide = Length == 20 || Length == 24;
  const uint64_t Compressed = Wide ? GetU64(Fields + 4) : GetU32(Fields + 4);
  const uint64_t Uncompressed = Wide ? GetU64(Fields + 12) : GetU32(Fields + 8);
  return GetU32(Fields) == C.Crc && Compressed == C.Compressed && Uncompressed == C.Uncompressed;
}

std::string CheckEntry(const std::vector<uint8_t>& Image, const TDeepReportRecord& Report, uint64_t LocalLength,
                       const TCentral& C, size_t I) {
  const uint8_t* Local = Image.data() + Report.Offset;
  const uint16_t NameLength = GetU16(Local + kLocalNameLengthAt);
  const uint64_t DataStart = kLocalHeaderSize + NameLength + GetU16(Local + kLocalExtraLengthAt);
  if (DataStart > LocalLength || C.Compressed > LocalLength - DataStart)
    return At("compressed size runs past the local part", I);
  const std::string Name(reinterpret_cast<const char*>(Local + kLocalHeaderSize), NameLength);
  const uint16_t Flags = GetU16(Local + kLocalFlagsAt), Method = GetU16(Local + kLocalMethodAt);
  // Stored and deflated plain data is what zlib here can check; the judge
  // decodes a few other methods too, and proves nothing encrypted (no
  // password is given).
  const bool Encrypted = Flags & kFlagEncrypted;
  const bool Decodable = !Encrypted && (Method == kMethodStored || Method == kMethodDeflated);
  const bool MayBeProved = Decodable || (!Encrypted && std::find(std::begin(kOtherDecodedMethods),
                                                                  std::end(kOtherDecodedMethods),
                                                                  Method) != std::end(kOtherDecodedMethods));
  // Control bytes pass only in the names of entries whose data proves them.
  const bool Control = std::any_of(Name.begin(), Name.end(), [](char Ch) { return uint8_t(Ch) < 0x20; });
  if (NameLength == 0 || (Control && !Report.Proved) || Name != Report.Filename ||
      GetU16(C.Header + kCentralNameLengthAt) != NameLength ||
      std::memcmp(C.Header + kCentralHeaderSize, Name.data(), NameLength) != 0)
    return At("name", I);
  // Made-by, attributes and comment are what the old directory said, or
  // ordinary Unix ones; the new archive is one disk.
  if (GetU16(C.Header + kCentralDiskAt) != 0) return At("disk field", I);
  // Version needed, at least 4.5 where there are ZIP64 values; flags, method,
  // time and date: as in the local header.
  uint16_t Version = GetU16(Local + kLocalVersionAt);
  if (C.Zip64 && (Version & 0xFF) < kZip64Version)
    Version = static_cast<uint16_t>((Version & 0xFF00) | kZip64Version);
  if (GetU16(C.Header + kCentralVersionAt) != Version) return At("version needed", I);
  if (std::memcmp(C.Header + kCentralVersionAt + 2, Local + kLocalVersionAt + 2, 8) != 0)
    return At("central fields copied from the local header", I);

  if (Local[kLocalVersionAt] > kLatestVersion) return At("version needed beyond the format's", I);
  if (std::find(std::begin(kMethods), std::end(kMethods), Method) == std::end(kMethods))
    return At("a method the format does not define", I);
  const uint8_t* Data = Local + DataStart;
  const uint64_t TailLength = LocalLength - DataStart - C.Compressed;
  if (Flags & kFlagDataDescriptor) {
    if (!DescriptorStates(Data + C.Compressed, TailLength, C)) return At("data descriptor", I);
  } else {
    if (TailLength != 0) return At("bytes after the data of an entry without descriptor", I);
    if (GetU32(Local + kLocalCrcAt) != C.Crc) return At("CRC other than the local header's", I);
  }

  if (Decodable ? !Report.Proved : (Report.Proved && !MayBeProved)) return At("proved flag", I);
  const uint32_t StoredCrc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), Data, static_cast<uInt>(C.Compressed)));
  uint64_t Produced = 0;
  uint32_t InflatedCrc = 0;
  const bool Inflated = Inflates(Data, C.Compressed, Produced, InflatedCrc);
  const bool PlainStored = C.Compressed == C.Uncompressed && StoredCrc == C.Crc;
  const bool PlainDeflated = Inflated && Produced == C.Uncompressed && InflatedCrc == C.Crc;
  if (!Decodable) {
    if (Report.Proved) return {};  // decoded by its own method
    // Strong encryption's header states its own length.
    if (!(Flags & kFlagStrongEncryption) &&
        C.Compressed > C.Uncompressed + kLargestEncryptionOverhead + LargestGrowth(C.Uncompressed))
      return At("implausible sizes", I);
    if (C.Compressed > 0 && (PlainStored || PlainDeflated)) return At("plain data kept under a header that denies it", I);
    return {};
  }
  if (Method == kMethodStored ? !PlainStored : !PlainDeflated)
    return At("data that does not decode, by zlib, to the central CRC and sizes", I);
  return {};
}

// An entry kept through the old central directory: a local header written
// anew that agrees with its central header, its name, and stored or
// deflated data that decodes, by zlib, to the central CRC and sizes.
std::string CheckRebuiltEntry(const std::vector<uint8_t>& Output, const TCentral& C, uint64_t LocalLength, size_t I) {
  const uint8_t* Local = Output.data() + C.LocalAt;
  if (LocalLength < kLocalHeaderSize || GetU32(Local) != kLocalHeaderSignature) return At("rebuilt local header", I);
  const uint16_t NameLength = GetU16(Local + kLocalNameLengthAt);
  const uint64_t DataStart = kLocalHeaderSize + NameLength + GetU16(Local + kLocalExtraLengthAt);
  if (DataStart > LocalLength || LocalLength - DataStart != C.Compressed) return At("rebuilt local part length", I);
  if (GetU16(C.Header + kCentralNameLengthAt) != NameLength ||
      std::memcmp(C.Header + kCentralHeaderSize, Local + kLocalHeaderSize, NameLength) != 0)
    return At("rebuilt name", I);
  if (std::memcmp(C.Header + kCentralVersionAt, Local + kLocalVersionAt, 10) != 0 ||
      (GetU16(Local + kLocalFlagsAt) & (kFlagDataDescriptor | kFlagEncrypted)) != 0 ||
      GetU32(Local + kLocalCrcAt) != C.Crc)
    return At("rebuilt local header fields", I);
  const uint8_t* Data = Local + DataStart;
  const uint16_t Method = GetU16(Local + kLocalMethodAt);
  uint64_t Produced = 0;
  uint32_t Crc = 0;
  const bool Proves =
      Method == kMethodStored
          ? C.Compressed == C.Uncompressed &&
                static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), Data, static_cast<uInt>(C.Compressed))) == C.Crc
          : Method == kMethodDeflated && Inflates(Data, C.Compressed, Produced, Crc) && Produced == C.Uncompressed &&
                Crc == C.Crc;
  return Proves ? std::string{} : At("rebuilt data that does not decode to the central CRC and sizes", I);
}

}  // namespace

std::string CheckDeepArchive(const std::vector<uint8_t>& Image, const std::vector<TDeepReportRecord>& Reports,
                             const std::vector<uint8_t>& Output) {
  std::vector<const TDeepReportRecord*> Kept;
  for (const auto& Report : Reports)
    if (Report.OK) Kept.push_back(&Report);
  if (Kept.empty()) return Output.empty() ? std::string{} : "output written although no entry is intact";

  uint64_t CentralAt = 0;
  if (!LocateCentral(Output, CentralAt)) return "no end record";
  std::vector<TCentral> Central(Kept.size());
  uint64_t Pos = CentralAt;
  for (size_t I = 0; I < Kept.size(); ++I)
    if (auto Error = ReadCentral(Output, Pos, Central[I]); !Error.empty()) return At(Error.c_str(), I);
  if (auto Error = CheckArchiveEnd(Output, CentralAt, Pos, Kept.size(), true); !Error.empty()) return Error;

  // The local parts, one after the other, each copied whole from inside the image.
  std::vector<uint64_t> LocalLength(Kept.size());
  for (size_t I = 0, Written = 0; I < Kept.size(); ++I) {
    if (Central[I].LocalAt != Written) return At("relative offset of the local header", I);
    const uint64_t Next = I + 1 < Kept.size() ? Central[I + 1].LocalAt : CentralAt;
    if (Next < Written || Next > CentralAt) return At("local part length", I);
    LocalLength[I] = Next - Written;
    if (LocalLength[I] > Image.size() - static_cast<uint64_t>(Kept[I]->Offset)) return At("local part outside the image", I);
    if (!Kept[I]->Witnessed && std::memcmp(Output.data() + Written, Image.data() + Kept[I]->Offset, LocalLength[I]) != 0)
      return At("local part differs from the image", I);
    Written = Next;
  }

  // Each report where the cursor rules put the next header, and none left out.
  int64_t From = 0;
  // The end of the last entry left out, when a record or the image's end
  // follows its stated extent, and whether headers inside it were reported
  // as its data: the scan then goes on after the extent.
  int64_t InsideEnd = -1;
  bool SawInside = false;
  bool SawWitnessed = false;
  for (size_t R = 0, K = 0; R < Reports.size(); ++R) {
    const TDeepReportRecord& Report = Reports[R];
    // Entries kept through the old central directory come after the scan's.
    SawWitnessed |= Report.Witnessed;
    if (SawWitnessed) {
      if (!Report.Witnessed || !Report.OK || !Report.Proved) return "report " + std::to_string(R) + " after a witnessed one";
      continue;
    }
    if (Report.Reason == "inside-entry") {
      if (InsideEnd < 0 || Report.Offset >= InsideEnd)
        return "report " + std::to_string(R) + " lies inside no extent of an entry left out";
      SawInside = true;
    } else if (SawInside) {
      From = std::max(From, InsideEnd);
      SawInside = false;
    }
    if (NextHeader(Image, From) != Report.Offset)
      return "report " + std::to_string(R) + " is not at the next header after position " + std::to_string(From);
    const uint64_t NameAt = static_cast<uint64_t>(Report.Offset) + kLocalHeaderSize;
    if (Report.Filename.size() > Image.size() - NameAt ||
        std::memcmp(Report.Filename.data(), Image.data() + NameAt, Report.Filename.size()) != 0)
      return "report " + std::to_string(R) + " names what the header does not";
    From = Report.OK ? Report.Offset + static_cast<int64_t>(LocalLength[K++]) : Report.Offset + 1;
    if (Report.Reason != "inside-entry") InsideEnd = Report.OK ? -1 : ConfirmedEnd(Image, Report.Offset);
  }
  if (SawInside) From = std::max(From, InsideEnd);
  if (NextHeader(Image, From) >= 0) return "a header after the last report was left out";

  for (size_t I = 0; I < Kept.size(); ++I) {
    const std::string Error = Kept[I]->Witnessed ? CheckRebuiltEntry(Output, Central[I], LocalLength[I], I)
                                                 : CheckEntry(Image, *Kept[I], LocalLength[I], Central[I], I);
    if (!Error.empty()) return Error;
  }
  return {};
}
