#pragma once
// Fixtures of the partial recovery tests and benchmark: deflate streams made
// by zlib, damage done to them, an output held in memory, and the score of
// what was recovered against the source.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/PartialRecovery.h"

// A raw deflate stream of Data from zlib at Level.
inline std::string Deflated(const std::string& Data, int Level = 6, int Strategy = Z_DEFAULT_STRATEGY) {
  z_stream Stream{};
  deflateInit2(&Stream, Level, Z_DEFLATED, -15, 8, Strategy);
  std::string Out(deflateBound(&Stream, static_cast<uLong>(Data.size())), '\0');
  Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  Stream.avail_in = static_cast<uInt>(Data.size());
  Stream.next_out = reinterpret_cast<Bytef*>(Out.data());
  Stream.avail_out = static_cast<uInt>(Out.size());
  deflate(&Stream, Z_FINISH);
  Out.resize(Stream.total_out);
  deflateEnd(&Stream);
  return Out;
}

inline uint32_t Crc32Of(const std::string& Data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
}

// Bytes from a small generator, the same for the same seed.
inline std::string Noise(size_t Length, uint32_t Seed) {
  std::string Out(Length, '\0');
  for (char& C : Out) {
    Seed = Seed * 1664525 + 1013904223;
    C = static_cast<char>(Seed >> 24);
  }
  return Out;
}

// The recovered content, positions never written reading as zeros.
class TMemoryOutput : public TPartialOutput {
 public:
  void Write(uint64_t Position, const uint8_t* Data, size_t Length) override {
    if (Content.size() < Position + Length) Content.resize(Position + Length, '\0');
    std::memcpy(Content.data() + Position, Data, Length);
  }
  std::string Content;
};

// What a recovery got right against the source, by the map's status.
struct TScore {
  uint64_t Right = 0;       // at their place and of their value, whatever their status
  uint64_t Wrong = 0;       // marked decoded, of another value or past the source's end
  uint64_t Decoded = 0, Unproved = 0, Missing = 0;
};

inline TScore Score(const std::string& Source, const std::string& Content, const TPartialMap& Map) {
  TScore S;
  for (const TByteRange& R : Map.Ranges()) {
    for (uint64_t P = R.Position; P < R.Position + R.Length; ++P) {
      const bool Same = P < Source.size() && P < Content.size() && Source[P] == Content[P];
      if (R.Status != TByteStatus::bsMissing && Same) ++S.Right;
      if (R.Status == TByteStatus::bsDecoded && !Same) ++S.Wrong;
    }
    (R.Status == TByteStatus::bsDecoded ? S.Decoded : R.Status == TByteStatus::bsUnproved ? S.Unproved : S.Missing) +=
        R.Length;
  }
  return S;
}

// Recovers Stream, deflated from Source, with what an entry's records state.
inline TPartialResult RecoverDeflated(const std::string& Stream, const std::string& Source, TMemoryOutput& Output,
                                      uint64_t Available, bool SizeKnown = true, uint16_t Method = 8) {
  TPartialSource In;
  In.Data = reinterpret_cast<const uint8_t*>(Stream.data());
  In.Available = Available;
  In.Compressed = Stream.size();
  In.Uncompressed = SizeKnown ? Source.size() : kUnknownLength;
  In.Crc = Crc32Of(Source);
  In.Method = Method;
  return RecoverPartial(In, Output, [](uint64_t) { return true; });
}
