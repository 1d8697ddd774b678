#pragma once
// The engine's tests: the one ZIP builder, and runs of the engine over an image.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/MemoryStream.h"
#include "engine/FileInfo.h"
#include "engine/Mendora.h"
#include "tests/support/ZipBuilder.h"

// A memory stream over a byte vector that the test keeps alive.
class TBytesStream : public TCustomMemoryStream {
 public:
  explicit TBytesStream(Bytes& B) { SetPointer(B.data(), static_cast<int64_t>(B.size())); }
  TBytesStream(void* Memory, int64_t Size) { SetPointer(Memory, Size); }
};

struct TReport {
  std::string Name;
  bool OK;
  bool operator==(const TReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TReport& R) {
  return Out << "{\"" << R.Name << "\", " << (R.OK ? "OK" : "corrupted") << "}";
}

// Runs a fresh engine over Image; returns the reports and fills Output.
inline std::vector<TReport> FixImage(Bytes& Image, Bytes* Output = nullptr) {
  std::vector<TReport> Reports;
  TMendora Engine(nullptr);
  Engine.OnFileFound = [&](TObject*, const std::string& Name, bool OK) { Reports.push_back({Name, OK}); };
  TBytesStream Input(Image);
  TMemoryStream Out;
  Engine.Fix(&Input, &Out);
  if (Output) Output->assign(static_cast<uint8_t*>(Out.Memory()), static_cast<uint8_t*>(Out.Memory()) + Out.Size());
  return Reports;
}
