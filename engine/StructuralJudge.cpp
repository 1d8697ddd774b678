// TMendora's structural judge, ScanStructure and JudgeEntry: every local
// header in the image, in order, each entry judged by the agreement of its
// header, name, data extent and descriptor alone.

#include "engine/EntryName.h"
#include "engine/EntryReasons.h"
#include "engine/Mendora.h"
#include "engine/ZipFormat.h"

namespace {

constexpr int kMaxNameLength = 80;

}  // namespace

// The structural judge's walk, from the window whose last byte is Cursor to
// the end of the image.
void TMendora::ScanStructure(int64_t Cursor) {
  while (FSearch.FindNextLocalHeader(Cursor)) {
    const int64_t Start = Cursor;
    FSearch.ForgetDescriptorsBefore(Start);  // every later data start lies beyond this header
    auto Info = std::make_unique<TFileInfo>();
    Info->ReadLocalFields(FInput + Start + 4);
    Info->InputOffset = Start;
    Info->LocalHeaderOffset = static_cast<uint32_t>(Start);
    int64_t End = 0;
    if (const char* Reason = JudgeEntry(*Info, End)) {
      Report(*Info, false, Reason, false);
      Cursor = Start + 4;  // the next candidate begins one byte after this signature
    } else {
      Info->LocalPartLength = End - Start;
      FEntries.push_back(std::move(Info));
      Report(*FEntries.back(), true, nullptr, false);
      Cursor = End;  // what lies inside an intact entry is never looked at
    }
    Progress(TEnginePhase::epScan, Cursor, FInputSize);
  }
}

// Judges the entry whose local header begins at Info.InputOffset by its
// structure alone. Returns null when it is intact, with End just after its
// data, or after its data descriptor, and the central directory's values
// set; otherwise the first check it failed. On return Info holds the
// header's fields, and its name unless a name check failed.
const char* TMendora::JudgeEntry(TFileInfo& Info, int64_t& End) {
  const int64_t Start = Info.InputOffset;
  const int64_t NameAt = Start + kLocalHeaderSize;
  if (const char* Reason = CheckEntryName(FInput, FInputSize, NameAt, Info.NameLength, kMaxNameLength)) return Reason;
  Info.EntryName.assign(reinterpret_cast<const char*>(FInput + NameAt), Info.NameLength);

  const int64_t DataStart = NameAt + Info.NameLength + Info.ExtraLength;
  uint64_t Compressed, Uncompressed;
  if (Info.GeneralFlags & kFlagDataDescriptor) {
    int64_t At;
    if (!FSearch.DescriptorAfter(DataStart, At)) return EntryReason::NoDescriptor;  // the data must be followed by a descriptor
    Info.ReadDescriptorFields(FInput + At + 4);
    End = At + kDescriptorSize;
    if (At != DataStart + Info.CompressedSize) return EntryReason::DescriptorMisplaced;  // right after its data
    Compressed = Info.CompressedSize;
    Uncompressed = Info.UncompressedSize;
  } else {
    // Sizes of all ones with a ZIP64 extra field stand there: an entry is
    // never taken as 4 GiB long when it is longer.
    const TFileInfo::TStatedSizes Sizes = Info.StatedSizes(FInput, FInputSize);
    Compressed = Sizes.Compressed;
    Uncompressed = Sizes.Uncompressed;
    if (Compressed > static_cast<uint64_t>(INT64_MAX - DataStart)) return EntryReason::DataOutside;
    End = DataStart + static_cast<int64_t>(Compressed);
  }
  if (End > FInputSize) return EntryReason::DataOutside;                  // the data must lie inside the image
  if (Compressed > Uncompressed) return EntryReason::SizesImplausible;   // and the sizes be plausible
  Info.SetCentralValues(Info.Crc32, Compressed, Uncompressed);
  return nullptr;
}
