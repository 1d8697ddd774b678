#pragma once
// Fixtures of the partial recovery tests and benchmark: deflate streams made
// by zlib, damage done to them, an output held in memory, and the score of
// what was recovered against the source.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/MarkedInflater.h"
#include "engine/PartialRecovery.h"
#include "tests/support/ZipBuilder.h"

// One raw deflate stream from zlib at level 6 of Parts, each ended with its
// flush (Z_SYNC_FLUSH, Z_FULL_FLUSH; the last Z_FINISH); Ends: where each
// part's bytes end in the stream.
struct TFlushedStream {
  std::string Stream;
  std::vector<size_t> Ends;
};
inline TFlushedStream FlushedStream(const std::vector<std::pair<std::string, int>>& Parts) {
  z_stream Z{};
  deflateInit2(&Z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  size_t Total = 0;
  for (const auto& Part : Parts) Total += Part.first.size();
  TFlushedStream Out;
  Out.Stream.assign(deflateBound(&Z, static_cast<uLong>(Total)) + 64 * Parts.size(), '\0');
  Z.next_out = reinterpret_cast<Bytef*>(Out.Stream.data());
  Z.avail_out = static_cast<uInt>(Out.Stream.size());
  for (const auto& [Data, Flush] : Parts) {
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    Z.avail_in = static_cast<uInt>(Data.size());
    deflate(&Z, Flush);
    Out.Ends.push_back(Z.total_out);
  }
  Out.Stream.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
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
  In.Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Source.data()), static_cast<uInt>(Source.size())));
  In.Method = Method;
  return RecoverPartial(In, Output, [](uint64_t) { return true; });
}

// About Length bytes of real files of this machine under Root, whose names
// Pick, in order of path, joined: text from /usr/share/doc, binaries from
// /usr/lib.
inline std::string MachineFiles(const std::string& Root, size_t Length, bool (*Pick)(const std::string&)) {
  std::vector<std::string> Paths;
  std::error_code Error;
  for (auto It = std::filesystem::recursive_directory_iterator(Root, std::filesystem::directory_options::skip_permission_denied, Error);
       It != std::filesystem::recursive_directory_iterator(); It.increment(Error)) {
    if (Error) break;
    if (It->is_regular_file(Error) && !It->is_symlink(Error) && Pick(It->path().string())) Paths.push_back(It->path().string());
  }
  std::sort(Paths.begin(), Paths.end());
  std::string Out;
  for (const std::string& Path : Paths) {
    std::ifstream In(Path, std::ios::binary);
    Out.append(std::istreambuf_iterator<char>(In), {});
    if (Out.size() >= Length) break;
  }
  Out.resize(std::min(Out.size(), Length));
  return Out;
}

inline std::string MachineText(size_t Length) {
  return MachineFiles("/usr/share/doc", Length, [](const std::string& Path) {
    return Path.ends_with("/copyright") || Path.ends_with(".txt") || Path.ends_with(".html");
  });
}

inline std::string MachineBinary(size_t Length) {
  return MachineFiles("/usr/lib/x86_64-linux-gnu", Length, [](const std::string& Path) {
    return Path.find(".so") != std::string::npos && Path.find("/gconv/") == std::string::npos;
  });
}

// Files that are compressed already: deflate keeps few of their matches.
inline std::string MachineCompressed(size_t Length) {
  return MachineFiles("/usr/share/doc", Length, [](const std::string& Path) { return Path.ends_with(".gz"); });
}

// The bytes that decoding the intact Stream makes from its first Bits bits.
inline uint64_t OutputBefore(const std::string& Stream, uint64_t Bits) {
  TMarkedInflater Inflater(false);
  Inflater.Begin(reinterpret_cast<const uint8_t*>(Stream.data()), Stream.size(), 0, false);
  Inflater.Run(Bits, UINT64_MAX, {});
  return Inflater.Produced();
}
