/*
 * Checks EncodePng in two ways: header fields are read straight from the bytes, and the pixels are
 * decoded again with stb_image and compared with the input. An image without width must raise an
 * exception.
 */
#include "fsh/png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace zorbin {
namespace {

using Bytes = std::vector<uint8_t>;

// PNG stores its integers with the high byte first: 00 00 00 05 is 5.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

TEST(PngWriter, WritesEightBitNonInterlacedPngThatReadsBackTheSame) {
  struct Case {
    int channels;
    uint8_t colourType;
  };
  // In PNG, colour type 6 is RGB with alpha and 2 is plain RGB.
  for (Case c : {Case{4, 6}, Case{3, 2}}) {
    SCOPED_TRACE(c.channels);
    const uint32_t w = 5, h = 3;
    Bytes pixels(size_t{w} * h * static_cast<size_t>(c.channels));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    const Bytes png = EncodePng(pixels.data(), w, h, c.channels);
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, name 4, data 13, checksum 4),
    // so the fixed offsets below stay inside the data.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // IHDR: width, height, bit depth 8, colour type, no interlace.
    EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(Be32(png.data() + 16), w);
    EXPECT_EQ(Be32(png.data() + 20), h);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], c.colourType);
    EXPECT_EQ(png[28], 0);

    int rw = 0, rh = 0, rc = 0;
    uint8_t* back = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &rw, &rh, &rc, c.channels);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rw, 5);
    EXPECT_EQ(rh, 3);
    EXPECT_EQ(rc, c.channels);
    EXPECT_EQ(Bytes(back, back + pixels.size()), pixels);
    stbi_image_free(back);
  }
}

TEST(PngWriter, RefusesAnEmptyImage) {
  uint8_t pixel[4] = {};
  EXPECT_THROW(EncodePng(pixel, 0, 1, 4), std::length_error);
}

}  // namespace
}  // namespace zorbin
