// How TMendora tells its handlers what it found and how far it has come:
// Report, for each entry judged, and Progress.

#include <algorithm>

#include "engine/Mendora.h"
#include "engine/ZipFormat.h"

namespace {

// Progress is reported when it has moved on by at least this much.
constexpr int64_t kProgressStep = int64_t{16} << 20;

}  // namespace

void TMendora::Report(const TFileInfo& Info, bool OK, const char* Reason, bool Proved, const char* Witness) {
  if (OnFileFound) OnFileFound(this, Info.EntryName, OK);
  if (!OnEntryJudged) return;
  const int64_t NameAt = Info.InputOffset + kLocalHeaderSize;
  const int64_t NameLength = std::clamp<int64_t>(FInputSize - NameAt, 0, Info.NameLength);
  // An entry that the central directory witnessed holds the name it gave.
  const std::string_view NameBytes =
      Witness ? std::string_view(Info.EntryName)
              : std::string_view(reinterpret_cast<const char*>(FInput + std::min(NameAt, FInputSize)),
                                 static_cast<size_t>(NameLength));
  const TEntryMethod Method = MethodOf(Info, FInput, FInputSize);
  OnEntryJudged(this, TEntryReport{Info.InputOffset, Info.EntryName, NameBytes, OK, Reason, Proved, Method.Method,
                                   Method.Encryption, Witness});
}

void TMendora::Progress(TEnginePhase Phase, int64_t Done, int64_t Total, bool Always) {
  if (!OnProgress) return;
  if (!Always && Done - FProgressReported < kProgressStep && Done < Total) return;
  FProgressReported = Done;
  OnProgress(this, Phase, Done, Total);
}
