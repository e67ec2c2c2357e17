// A RefPack encoder, for writing compressed archive entries and for building
// test and benchmark data. The output decodes with RefPackDecode and carries the
// 5-byte header (10 FB, 24-bit big-endian size).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorbin {

struct RefPackCompressOptions {
  // How many earlier positions with the same 4-byte hash are tried per
  // position. More finds better matches and costs time.
  int chainDepth = 8;
  // A match at least this long is taken without looking further.
  int niceLength = 96;
  // Whether to try a match one byte later before taking one (lazy matching).
  bool lazy = true;
};

// The largest input the 24-bit size field can describe, plus one.
inline constexpr size_t kRefPackInputLimit = size_t{1} << 24;

// Compresses `in`. Throws std::length_error when in.size() >= kRefPackInputLimit.
std::vector<uint8_t> RefPackCompress(std::span<const uint8_t> in,
                                     const RefPackCompressOptions& options = {});

}  // namespace zorbin
