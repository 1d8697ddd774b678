#pragma once
// The archive's own central directory, as far as it survives in an image:
// its file headers, read in place, and where they were found. When the end
// record at the image's end leads to a whole directory, that directory is
// taken; otherwise every central header signature in the image is tried, as
// the end records may be gone and the directory cut or partly overwritten.
// A header that is cut, or whose fields contradict the format, is passed
// over.
//
// The offsets that headers give are those of the archive as its writer saw
// it: a self-extracting stub in front, an archive concatenated to another, or
// a split archive's parts joined shift where the local headers really stand.
// The directory says what shift its end record implies; the caller finds the
// others.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/WorkMeter.h"

// One central directory file header, read from the image, which it refers to.
struct TCentralRecord {
  int64_t At = 0;       // the signature's position in the image
  TFileInfo Fields;     // fields 1 to 17 as stated; EntryName left empty
  std::string_view Name;
  // The header's values at full width: a ZIP64 extra field holds those whose
  // fields are all ones.
  uint64_t Compressed = 0, Uncompressed = 0, Offset = 0;
  uint32_t Disk = 0;
  // The extra field and the comment, each empty unless it lies wholly inside
  // the image.
  std::string_view Extra, Comment;
  int64_t End = 0;  // just after the header, its name, extra field and comment as stated
};

// Reads the central header whose signature stands at At. False when it is
// cut before the end of its name, or its version, method or name contradict
// the format. Reads no byte outside [0, Size).
bool ReadCentralRecord(const uint8_t* Image, int64_t Size, int64_t At, TCentralRecord& Record);

class TCentralDirectory {
 public:
  // The image must stay unchanged while the directory is used.
  TCentralDirectory(const uint8_t* Image, int64_t Size) : FImage(Image), FSize(Size) {}

  // Finds the headers, charging Meter for the bytes searched and read, and
  // stops once the meter stops. Skipped(At) tells a position whose header
  // belongs to some entry's data (a stored archive's own directory), not to
  // the image's archive.
  void Find(TWorkMeter& Meter, const std::function<bool(int64_t At)>& Skipped);
  // Only the directory that the end record at the image's end describes,
  // whole; false, and nothing found, when there is none.
  bool FindAtTail(TWorkMeter& Meter);

  // The positions of the headers found, in increasing order.
  const std::vector<int64_t>& Records() const { return FRecords; }
  bool Whole() const { return FTailShift.has_value(); }
  // When the end record at the image's end led to the directory: where the
  // archive's offset 0 stands in the image.
  std::optional<int64_t> TailShift() const { return FTailShift; }
  // The archive's comment, from the last end record found whole.
  std::string_view Comment() const { return FComment; }

 private:
  bool FindWhole(TWorkMeter& Meter, const std::function<bool(int64_t At)>& Skipped);
  void SearchAll(TWorkMeter& Meter, const std::function<bool(int64_t)>& Skipped);

  const uint8_t* FImage;
  int64_t FSize;
  std::vector<int64_t> FRecords;
  std::optional<int64_t> FTailShift;
  std::string_view FComment;
};
