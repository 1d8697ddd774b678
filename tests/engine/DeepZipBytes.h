#pragma once
// Local entries for the deep judge's tests, made with the ZIP builder's
// CRC and deflate: data descriptors in each of their forms, ZIP64 extra
// fields.

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/ZipBytes.h"

enum class TDescriptorForm { dfSigned32, dfSigned64, dfBare32, dfBare64 };

struct TDeepSpec {
  std::string Name = "";
  std::string Content = "";  // before compression
  uint16_t Method = kStored;
  bool Deferred = false;  // bit 3: CRC and sizes in a descriptor after the data
  TDescriptorForm Form = TDescriptorForm::dfSigned32;
  bool Zip64 = false;  // header sizes all ones, the true ones (zeros when deferred) in a ZIP64 extra field
  // For methods other than 0 and 8, and for encrypted entries: the data as
  // it stands, and the uncompressed size to state. Content, when given
  // besides, is what Raw decodes to: its CRC and length are stated.
  std::string Raw = "";
  uint32_t StatedUncompressed = 0;
  uint16_t MoreFlags = 0;  // bit 0: encrypted
  std::string Extra = "";  // further extra field records
  bool StatesSizes = false;  // a deferred header that still states the CRC and sizes, as some writers do
};

inline Bytes DeepEntry(const TDeepSpec& S) {
  const bool Decodable = (S.Method == kStored || S.Method == kDeflated) && !(S.MoreFlags & 1);
  const std::string Data = !Decodable ? S.Raw : S.Method == kDeflated ? Deflated(S.Content) : S.Content;
  const bool Plain = Decodable || !S.Content.empty();
  const uint32_t Crc = Plain ? Crc32Of(S.Content) : 0x5EC2E7;
  const uint64_t Compressed = Data.size();
  const uint64_t Uncompressed = Plain ? S.Content.size() : S.StatedUncompressed;
  const uint16_t Flags = static_cast<uint16_t>((S.Deferred ? kBit3 : 0) | S.MoreFlags);

  std::string Extra = S.Extra;
  if (S.Zip64) {
    Bytes Z;
    AppendU16(Z, 0x0001);
    AppendU16(Z, 16);
    AppendU64(Z, S.Deferred ? 0 : Uncompressed);
    AppendU64(Z, S.Deferred ? 0 : Compressed);
    Extra = std::string(Z.begin(), Z.end()) + Extra;
  }
  Bytes B;
  AppendU32(B, 0x04034B50);
  AppendU16(B, S.Zip64 ? 45 : 20);
  AppendU16(B, Flags);
  AppendU16(B, S.Method);
  AppendU16(B, 0x6000);
  AppendU16(B, 0x5A21);
  const bool Zeros = S.Deferred && !S.StatesSizes;
  AppendU32(B, Zeros ? 0 : Crc);
  AppendU32(B, S.Zip64 ? 0xFFFFFFFF : Zeros ? 0 : static_cast<uint32_t>(Compressed));
  AppendU32(B, S.Zip64 ? 0xFFFFFFFF : Zeros ? 0 : static_cast<uint32_t>(Uncompressed));
  AppendU16(B, static_cast<uint16_t>(S.Name.size()));
  AppendU16(B, static_cast<uint16_t>(Extra.size()));
  Append(B, S.Name);
  Append(B, Extra);
  Append(B, Data);
  if (S.Deferred) {
    const bool Signed = S.Form == TDescriptorForm::dfSigned32 || S.Form == TDescriptorForm::dfSigned64;
    const bool Wide = S.Form == TDescriptorForm::dfSigned64 || S.Form == TDescriptorForm::dfBare64;
    if (Signed) AppendU32(B, 0x08074B50);
    AppendU32(B, Crc);
    if (Wide) {
      AppendU64(B, Compressed);
      AppendU64(B, Uncompressed);
    } else {
      AppendU32(B, static_cast<uint32_t>(Compressed));
      AppendU32(B, static_cast<uint32_t>(Uncompressed));
    }
  }
  return B;
}

inline Bytes DeepEntries(const std::vector<TDeepSpec>& Specs) {
  Bytes B;
  for (const auto& S : Specs) B = Plus(B, DeepEntry(S));
  return B;
}

// Where the data of the first entry of an image begins.
inline size_t DataStartOf(const Bytes& B, size_t At = 0) {
  return At + 30 + GetU16(&B[At + 26]) + GetU16(&B[At + 28]);
}

struct TDeepReport {
  std::string Name;
  bool OK;
  std::string Reason;  // "" when intact
  bool Proved;
  bool operator==(const TDeepReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TDeepReport& R) {
  return Out << "{\"" << R.Name << "\", " << (R.OK ? "OK" : "corrupted") << ", \"" << R.Reason << "\", "
             << (R.Proved ? "proved" : "unproved") << "}";
}

// Runs a fresh engine with the deep judge over Image; returns the reports and
// fills Output.
inline std::vector<TDeepReport> DeepFix(Bytes& Image, Bytes* Output = nullptr, unsigned Threads = 0,
                                        TMendora::TWorkLimit Limit = {}) {
  std::vector<TDeepReport> Reports;
  TMendora Engine(nullptr);
  Engine.Judge = TJudge::jdDeep;
  Engine.ProofThreads = Threads;
  Engine.ProofLimit = Limit;
  Engine.OnEntryJudged = [&](TObject*, const TEntryReport& R) {
    Reports.push_back({std::string(R.Filename), R.OK, R.Reason ? R.Reason : "", R.Proved});
  };
  TBytesStream Input(Image);
  TMemoryStream Out;
  Engine.Fix(&Input, &Out);
  if (Output) Output->assign(static_cast<uint8_t*>(Out.Memory()), static_cast<uint8_t*>(Out.Memory()) + Out.Size());
  return Reports;
}
