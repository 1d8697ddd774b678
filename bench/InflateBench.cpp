// The two streaming deflate decoders the deep judge could use, side by side
// on the same real data: every deflated entry of an Info-ZIP archive of
// /usr/include (about 34 MiB of entries), decoded through a 64 KiB buffer
// with the CRC-32 of the output computed, as proving an entry needs.
//   ISA-L: the engine's own TInflater (isal_inflate, CRC-32 on the way);
//   zlib:  inflate() with raw deflate, then crc32() over each buffer.
// Throughput counts decoded bytes. A third pair times the CRC-32 alone, as
// stored entries need it: ISA-L's crc32_gzip_refl against zlib's crc32.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/FileInfo.h"
#include "engine/Inflater.h"

namespace {

struct TDeflatedEntry {
  const uint8_t* Data;
  uint64_t Length, Produced;
};

// The archive in memory, and its deflated entries (Info-ZIP writes their
// sizes in the local headers).
const std::vector<uint8_t>& Archive() {
  static const std::vector<uint8_t> Bytes = [] {
    const std::string Path = "/tmp/nrv-bench-include.zip";
    if (!std::ifstream(Path) && std::system(("cd /usr && zip -q -r " + Path + " include").c_str()) != 0) return std::vector<uint8_t>{};
    std::ifstream In(Path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
  }();
  return Bytes;
}

std::vector<TDeflatedEntry> Streams() {
  std::vector<TDeflatedEntry> Out;
  const auto& Z = Archive();
  for (size_t At = 0; At + kLocalHeaderSize <= Z.size() && GetU32(&Z[At]) == 0x04034B50;) {
    const uint8_t* H = &Z[At];
    const size_t Data = At + kLocalHeaderSize + GetU16(H + 26) + GetU16(H + 28);
    if (GetU16(H + 8) == 8) Out.push_back({&Z[Data], GetU32(H + 18), GetU32(H + 22)});
    At = Data + GetU32(H + 18) + ((GetU16(H + 6) & 8) ? 16 : 0);
  }
  return Out;
}

void Report(benchmark::State& State, uint64_t Bytes) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
}

void BM_InflateIsaL(benchmark::State& State) {
  const auto All = Streams();
  TInflater Inflater;
  const std::atomic<bool> GoOn{false};
  TWorkMeter Meter(GoOn);
  uint64_t Bytes = 0;
  for (auto _ : State) {
    Bytes = 0;
    for (const auto& S : All) {
      const auto Result = Inflater.Inflate(S.Data, S.Length, UINT64_MAX, Meter);
      if (Result.Status != TInflater::TStatus::isEnded || Result.Produced != S.Produced) State.SkipWithError("decoding failed");
      benchmark::DoNotOptimize(Result.Crc);
      Bytes += Result.Produced;
    }
  }
  Report(State, Bytes);
}

void BM_InflateZlib(benchmark::State& State) {
  const auto All = Streams();
  std::vector<uint8_t> Buffer(64 * 1024);
  uint64_t Bytes = 0;
  for (auto _ : State) {
    Bytes = 0;
    for (const auto& S : All) {
      z_stream Z{};
      inflateInit2(&Z, -15);
      Z.next_in = const_cast<Bytef*>(S.Data);
      Z.avail_in = static_cast<uInt>(S.Length);
      uLong Crc = crc32(0, nullptr, 0);
      int Code;
      do {
        Z.next_out = Buffer.data();
        Z.avail_out = static_cast<uInt>(Buffer.size());
        Code = inflate(&Z, Z_NO_FLUSH);
        Crc = crc32(Crc, Buffer.data(), static_cast<uInt>(Buffer.size() - Z.avail_out));
      } while (Code == Z_OK);
      if (Code != Z_STREAM_END || Z.total_out != S.Produced) State.SkipWithError("decoding failed");
      Bytes += Z.total_out;
      inflateEnd(&Z);
      benchmark::DoNotOptimize(Crc);
    }
  }
  Report(State, Bytes);
}

void BM_Crc32IsaL(benchmark::State& State) {
  const auto& Z = Archive();
  for (auto _ : State) benchmark::DoNotOptimize(UpdateCrc32(0, Z.data(), Z.size()));
  Report(State, Archive().size());
}

void BM_Crc32Zlib(benchmark::State& State) {
  const auto& Z = Archive();
  for (auto _ : State) benchmark::DoNotOptimize(crc32(0, Z.data(), static_cast<uInt>(Z.size())));
  Report(State, Archive().size());
}

}  // namespace

BENCHMARK(BM_InflateIsaL)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Crc32IsaL)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_MAIN();
