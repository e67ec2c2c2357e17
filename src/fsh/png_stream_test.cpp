/*
 * Checks the PNG writer by reading its output back with stb_image, a separate decoder, and
 * comparing sizes, channels and pixels. Each case makes its picture, feeds it to a stream in bands
 * while the sink gathers the bytes, then finishes and decodes them. A second test covers calls out
 * of order and a width of zero, which must throw.
 */
#include "fsh/png_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace zorbin {
namespace {

using Bytes = std::vector<uint8_t>;

// Pictures of the kinds a sheet holds: flat ground, noise, steps, and rows
// handed over in bands of different heights.
TEST(PngStream, RowsGivenInBandsReadBackTheSame) {
  struct Case {
    const char* what;
    uint32_t width, height;
    int channels;
    std::vector<uint32_t> bands;  // rows per call, repeated until the end
  };
  // 50 rows in bands of 7 leave a last band of 1. In the last case two rows make 120002 filtered
  // bytes, well beyond deflate's 32768-byte window.
  const std::vector<Case> cases = {
      {"one row", 1, 1, 3, {1}},
      {"flat, one band", 300, 40, 3, {40}},
      {"noise, bands of 7", 97, 50, 4, {7}},
      {"steps, bands of 1 and 13", 640, 90, 3, {1, 13}},
      {"long repeats past the window", 20000, 6, 3, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t stride = size_t{c.width} * static_cast<size_t>(c.channels);
    Bytes pixels(stride * c.height);
    // A fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const size_t y = i / stride, x = i % stride;
      // The start of the case's name picks the pixels, so renaming a case can change what it
      // tests; names other than flat and noise get steps.
      if (std::strncmp(c.what, "flat", 4) == 0) pixels[i] = 46;
      else if (std::strncmp(c.what, "noise", 5) == 0) pixels[i] = static_cast<uint8_t>(random());
      else pixels[i] = static_cast<uint8_t>((x / 9) * 17 + (y / 5) * 3);
    }
    Bytes png;
    PngStream stream(c.width, c.height, c.channels,
                     [&](const uint8_t* bytes, size_t count) { png.insert(png.end(), bytes, bytes + count); });
    uint32_t row = 0;
    for (size_t k = 0; row < c.height; ++k) {
      const uint32_t n = std::min(c.bands[k % c.bands.size()], c.height - row);
      stream.WriteRows(pixels.data() + row * stride, n);
      row += n;
    }
    stream.Finish();
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    int rw = 0, rh = 0, rc = 0;
    uint8_t* back = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &rw, &rh, &rc, c.channels);
    // Stops the test here on failure, since the checks below read from `back`.
    ASSERT_NE(back, nullptr) << stbi_failure_reason();
    EXPECT_EQ(static_cast<uint32_t>(rw), c.width);
    EXPECT_EQ(static_cast<uint32_t>(rh), c.height);
    EXPECT_EQ(rc, c.channels);
    EXPECT_TRUE(Bytes(back, back + pixels.size()) == pixels);
    stbi_image_free(back);
    if (std::strncmp(c.what, "flat", 4) == 0) {
      // 36000 bytes of flat ground must shrink to under 720, which fails if repeats are not found.
      EXPECT_LT(png.size(), pixels.size() / 50);
    }
  }
}

TEST(PngStream, RefusesRowsPastTheHeightAndAnEndBeforeTheLastRow) {
  Bytes png;
  const uint8_t row[6] = {};
  PngStream stream(2, 2, 3, [&](const uint8_t* bytes, size_t count) { png.insert(png.end(), bytes, bytes + count); });
  stream.WriteRows(row, 1);
  // Finish throws before changing anything, so the same stream can serve the next check.
  EXPECT_THROW(stream.Finish(), std::logic_error);
  // One row is left and two are asked for; the height is checked before the pixels are read, so a
  // buffer of one row is enough.
  EXPECT_THROW(stream.WriteRows(row, 2), std::logic_error);
  EXPECT_THROW(PngStream(0, 1, 3, [](const uint8_t*, size_t) {}), std::length_error);
}

}  // namespace
}  // namespace zorbin
