// The benchmarks' generators draw from one small, fast, seeded generator
// (splitmix64), so that a seed gives the same game and textures everywhere.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zorbin::bench {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Log-uniform in [lo, hi): many small values, a tail of large ones.
  std::size_t LogUniform(double lo, double hi) {
    return static_cast<std::size_t>(std::exp(std::log(lo) + Unit() * (std::log(hi) - std::log(lo))));
  }
};

}  // namespace zorbin::bench
