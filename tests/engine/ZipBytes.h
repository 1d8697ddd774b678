#pragma once
// Tiny builders of ZIP local entries for the engine's tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/MemoryStream.h"
#include "engine/FileInfo.h"
#include "engine/Mendora.h"

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kBit3 = 0x0008;

struct TEntrySpec {
  TEntrySpec(std::string Name, std::string Data, uint16_t Flags = 0, std::string Extra = "",
             uint32_t Crc = 0x12345678)
      : Name(std::move(Name)), Data(std::move(Data)), Flags(Flags), Extra(std::move(Extra)), Crc(Crc) {}
  std::string Name;
  std::string Data;
  uint16_t Flags;      // kBit3: sizes and CRC in a descriptor after the data
  std::string Extra;   // the local extra field
  uint32_t Crc;
};

inline void Append(Bytes& To, const std::string& Text) { To.insert(To.end(), Text.begin(), Text.end()); }
inline void AppendU16(Bytes& To, uint16_t V) { To.push_back(V & 0xFF), To.push_back(V >> 8); }
inline void AppendU32(Bytes& To, uint32_t V) { AppendU16(To, V & 0xFFFF), AppendU16(To, V >> 16); }

// A local header, name, extra field, data and, with kBit3, a data descriptor
// whose sizes are the data's; a bit-3 header holds zeros for CRC and sizes.
inline Bytes LocalEntry(const TEntrySpec& E) {
  const bool Deferred = E.Flags & kBit3;
  const uint32_t Size = static_cast<uint32_t>(E.Data.size());
  Bytes B;
  AppendU32(B, 0x04034B50);
  AppendU16(B, 20);                // version needed
  AppendU16(B, E.Flags);
  AppendU16(B, 0);                 // stored
  AppendU16(B, 0x6000);            // time
  AppendU16(B, 0x5A21);            // date
  AppendU32(B, Deferred ? 0 : E.Crc);
  AppendU32(B, Deferred ? 0 : Size);
  AppendU32(B, Deferred ? 0 : Size);
  AppendU16(B, static_cast<uint16_t>(E.Name.size()));
  AppendU16(B, static_cast<uint16_t>(E.Extra.size()));
  Append(B, E.Name);
  Append(B, E.Extra);
  Append(B, E.Data);
  if (Deferred) {
    AppendU32(B, 0x08074B50);
    AppendU32(B, E.Crc);
    AppendU32(B, Size);
    AppendU32(B, Size);
  }
  return B;
}

inline Bytes Entries(const std::vector<TEntrySpec>& Specs) {
  Bytes B;
  for (const auto& S : Specs) {
    Bytes E = LocalEntry(S);
    B.insert(B.end(), E.begin(), E.end());
  }
  return B;
}

inline Bytes Plus(Bytes B, const Bytes& More) {
  B.insert(B.end(), More.begin(), More.end());
  return B;
}
inline Bytes Cut(Bytes B, size_t Less) {
  B.resize(B.size() - Less);
  return B;
}
// Image with 100 bytes of a program stub in front.
inline Bytes Plus100(const Bytes& B) { return Plus(Bytes(100, 0x90), B); }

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
