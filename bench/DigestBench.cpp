// digest_bench FILE: prints FileMD5 of FILE on standard output, and on standard
// error the seconds the digest took and the process's peak resident memory,
// for bench/digest_vs_openssl.sh. Exit status 1 when the digest fails.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "base/Exceptions.h"
#include "facts/FileDigest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: digest_bench FILE\n");
    return 2;
  }
  try {
    const auto Start = std::chrono::steady_clock::now();
    const std::string Digest = FileMD5(argv[1]);
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    struct rusage Usage {};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("%s\n", Digest.c_str());
    std::fprintf(stderr, "seconds %.3f peak_rss_kib %ld\n", Took.count(), Usage.ru_maxrss);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
