// How fast the content hash runs in this build: `hash_bench MIB PASSES`
// hashes MIB MiB of memory PASSES times with each way the build can run
// XXH3-128 and prints the median throughput of each in GB/s:
//   chosen  the code the installer uses on this CPU (ContentHasher: AVX2 when
//           the CPU has it, else the vector code the build was compiled for);
//   vector  the build's own vector code (SSE2 in the 32-bit build);
//   scalar  XXH3's plain C loop, which the i686 target would run without SSE2.
// Cross-built for Windows and run under Wine by scripts/bench, so that the
// figure is of the 32-bit program players get.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/content_hash.h"

uint64_t HashScalar(const void* bytes, size_t count);  // hash_bench_scalar.cpp

namespace {

template <typename Hash>
double MedianGbs(const std::vector<uint8_t>& data, int passes, Hash hash) {
  std::vector<double> gbs;
  volatile uint64_t sink = 0;
  for (int i = 0; i < passes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sink = sink + hash(data.data(), data.size());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gbs.push_back(static_cast<double>(data.size()) / s / 1e9);
  }
  std::sort(gbs.begin(), gbs.end());
  return gbs[gbs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hash_bench MIB PASSES\n");
    return 2;
  }
  const size_t bytes = static_cast<size_t>(std::max(1, std::atoi(argv[1]))) << 20;
  const int passes = std::max(1, std::atoi(argv[2]));
  std::vector<uint8_t> data(bytes);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (uint8_t& b : data) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<uint8_t>(x);
  }
  const double chosen = MedianGbs(data, passes, [](const void* p, size_t n) {
    return zorbin::IdOfBytes(p, n).hash[0] + uint64_t{0};
  });
  const double vector = MedianGbs(data, passes, [](const void* p, size_t n) {
    return XXH3_128bits(p, n).low64;
  });
  const double scalar = MedianGbs(data, passes, HashScalar);
  std::printf("chosen %.2f vector %.2f scalar %.2f\n", chosen, vector, scalar);
  return 0;
}
