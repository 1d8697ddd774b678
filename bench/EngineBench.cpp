// Throughput of the salvage engine over 256 MiB images, writing to a stream
// that discards: (a) random bytes, where the skip table reads one byte in four;
// (b) real archive data of many small entries (Info-ZIP's zip over
// /usr/include, repeated to fill the image), by each judge; the deep judge
// decodes every entry, on one thread per core. Peak memory is reported as
// maxrss_MiB, to compare with the image's size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/Mendora.h"

namespace {

constexpr size_t kImageSize = size_t{256} << 20;

class TNullStream : public TStream {
 public:
  int64_t Write(const void*, int64_t Count) override {
    FPosition += Count;
    return Count;
  }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return FPosition; }

 private:
  int64_t FPosition = 0;
};

class TImage : public TCustomMemoryStream {
 public:
  explicit TImage(std::vector<uint8_t>& Bytes) { SetPointer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }
};

std::vector<uint8_t> RandomImage() {
  std::vector<uint8_t> Bytes(kImageSize);
  std::mt19937_64 Random(42);
  for (size_t I = 0; I < Bytes.size(); I += 8) {
    const uint64_t Word = Random();
    for (int K = 0; K < 8; ++K) Bytes[I + K] = static_cast<uint8_t>(Word >> (8 * K));
  }
  return Bytes;
}

std::vector<uint8_t> ArchiveImage() {
  const std::string Path = "/tmp/nrv-bench-include.zip";
  if (!std::ifstream(Path)) {
    if (std::system(("cd /usr && zip -q -r " + Path + " include").c_str()) != 0) return {};
  }
  // Read the archive over and over straight into the image, so that no
  // second copy inflates the peak memory reported.
  std::vector<uint8_t> Bytes(kImageSize);
  std::ifstream In(Path, std::ios::binary);
  for (size_t Filled = 0; Filled < Bytes.size();) {
    In.read(reinterpret_cast<char*>(Bytes.data() + Filled), static_cast<std::streamsize>(Bytes.size() - Filled));
    if (In.gcount() == 0) return {};
    Filled += static_cast<size_t>(In.gcount());
    In.clear();
    In.seekg(0);
  }
  return Bytes;
}

void RunFix(benchmark::State& State, std::vector<uint8_t> Bytes, TJudge Judge = TJudge::jdStructure) {
  if (Bytes.empty()) {
    State.SkipWithError("no image");
    return;
  }
  TImage Input(Bytes);
  TMendora Engine(nullptr);
  Engine.Judge = Judge;
  int64_t Entries = 0;
  Engine.OnFileFound = [&](TObject*, const std::string&, bool OK) { Entries += OK; };
  for (auto _ : State) {
    Entries = 0;
    TNullStream Output;
    Engine.Fix(&Input, &Output);
    benchmark::DoNotOptimize(Output.Position());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes.size()));
  State.counters["intact_entries"] = static_cast<double>(Entries);
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  State.counters["maxrss_MiB"] = static_cast<double>(Usage.ru_maxrss) / 1024;
}

void BM_FixRandomBytes(benchmark::State& State) { RunFix(State, RandomImage()); }
void BM_FixManySmallEntries(benchmark::State& State) { RunFix(State, ArchiveImage()); }
void BM_DeepFixManySmallEntries(benchmark::State& State) { RunFix(State, ArchiveImage(), TJudge::jdDeep); }

}  // namespace

BENCHMARK(BM_FixRandomBytes)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FixManySmallEntries)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DeepFixManySmallEntries)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK_MAIN();
