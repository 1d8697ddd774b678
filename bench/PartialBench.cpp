// What partial recovery hands back of deflated entries made of real files of
// this machine (text from /usr/share/doc, binaries from /usr/lib), under
// cuts at 50 and 90 % and 1 KiB overwritten at ten places, and how fast:
// per case the share of the entry handed back right (at its place, of its
// value, decoded or unproved), the bytes marked decoded that are wrong, the
// share marked missing, and the time. Also the decoder's plain speed on the
// intact stream, against zlib's inflate.
//
// usage: build/bin/partial_bench [MiB]   (default 4)

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/engine/PartialFixtures.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

void Report(const char* Kind, const char* What, const std::string& Source, const std::string& Stream, size_t Available,
            const std::string& Damaged, uint64_t Span) {
  TMemoryOutput Output;
  const auto Start = std::chrono::steady_clock::now();
  const TPartialResult R = RecoverDeflated(Damaged, Source, Output, Available);
  const double Time = Seconds(Start);
  const TScore S = Score(Source, Output.Content, R.Map);
  (void)Stream;
  std::printf("%-9s %-26s right %6.2f %%  wrong %8llu (span %6llu)  missing %6.2f %%  unproved %6.2f %%  ranges %5zu  %7.1f ms\n",
              Kind, What, 100.0 * S.Right / Source.size(), static_cast<unsigned long long>(S.Wrong),
              static_cast<unsigned long long>(Span), 100.0 * S.Missing / Source.size(), 100.0 * S.Unproved / Source.size(),
              R.Map.Ranges().size(), Time * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t Size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4) << 20;
  for (const bool Text : {true, false}) {
    const char* Kind = Text ? "text" : "binaries";
    const std::string Source = Text ? MachineText(Size) : MachineBinary(Size);
    const std::string Stream = Deflated(Source, 6);

    // Plain decoding of the intact stream, ours and zlib's.
    TMarkedInflater Inflater(false);
    auto Start = std::chrono::steady_clock::now();
    Inflater.Begin(reinterpret_cast<const uint8_t*>(Stream.data()), Stream.size(), 0, false);
    Inflater.Run(UINT64_MAX, UINT64_MAX, [](const uint8_t*, const uint8_t*, size_t) {});
    const double Ours = Seconds(Start);
    std::string Out(Source.size(), '\0');
    Start = std::chrono::steady_clock::now();
    z_stream Z{};
    inflateInit2(&Z, -15);
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Stream.data()));
    Z.avail_in = static_cast<uInt>(Stream.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    inflate(&Z, Z_FINISH);
    inflateEnd(&Z);
    const double Zlib = Seconds(Start);
    std::printf("%-9s %zu bytes, %zu compressed: decoding %.0f MB/s, zlib %.0f MB/s\n", Kind, Source.size(),
                Stream.size(), Source.size() / Ours / 1e6, Source.size() / Zlib / 1e6);

    for (const double Cut : {0.5, 0.9}) {
      const size_t Available = static_cast<size_t>(Stream.size() * Cut);
      char What[64];
      std::snprintf(What, sizeof What, "cut at %.0f %% (%.1f %% before)", Cut * 100,
                    100.0 * OutputBefore(Stream, Available * 8) / Source.size());
      Report(Kind, What, Source, Stream, Available, Stream, 0);
    }
    for (int I = 1; I <= 10; ++I) {
      const size_t At = (Stream.size() - 1024) * I / 11;
      std::string Damaged = Stream;
      Damaged.replace(At, 1024, Noise(1024, I));
      const uint64_t Span = OutputBefore(Stream, (At + 1024) * 8) - OutputBefore(Stream, At * 8);
      char What[64];
      std::snprintf(What, sizeof What, "1 KiB over at %d/11", I);
      Report(Kind, What, Source, Stream, Stream.size(), Damaged, Span);
    }
  }
}
