// A picture whose colours a lossless format holds, written as a PNG, made
// into a shape file in that format (with mipmaps or not) and read back by the
// preview's reader, gives the same pixels. The input picks the format, the
// size (1 to 32 a side) and the pixels; each pixel is narrowed to what the
// format holds first (an 8-bit picture takes at most 256 colours).
#include <cstdint>

#include "fsh/fsh_create.h"
#include "fsh/fsh_file.h"
#include "fsh/png_writer.h"
#include "fuzz_support.h"

using namespace zorbin;

namespace {

uint8_t Held(uint8_t v, unsigned bits) {
  const unsigned n = v >> (8 - bits);
  unsigned wide = n << (8 - bits);
  for (unsigned shift = bits; shift < 8; shift += bits) wide |= n << (8 - bits) >> shift;
  return static_cast<uint8_t>(wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  constexpr FshFormat kLossless[] = {FshFormat::k8888, FshFormat::k888, FshFormat::k1555,
                                     FshFormat::k565,  FshFormat::k4444, FshFormat::k8bit};
  const FshFormat format = kLossless[in.Byte() % 6];
  const uint32_t width = in.Byte() % 32 + 1, height = in.Byte() % 32 + 1;
  const int mipmaps = in.Byte() % 3;
  std::vector<uint8_t> colours;  // for 8bit: up to 256 colours to pick from
  if (format == FshFormat::k8bit)
    for (int k = 0, n = in.Byte() + 1; k < n * 4; ++k) colours.push_back(in.Byte());
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    uint8_t* p = &rgba[i];
    if (format == FshFormat::k8bit) {
      const size_t k = in.Byte() % (colours.size() / 4);
      std::copy(&colours[k * 4], &colours[k * 4 + 4], p);
      continue;
    }
    for (int ch = 0; ch < 4; ++ch) p[ch] = in.Byte();
    switch (format) {
      case FshFormat::k888: p[3] = 255; break;
      case FshFormat::k1555:
        for (int ch = 0; ch < 3; ++ch) p[ch] = Held(p[ch], 5);
        p[3] = p[3] >= 128 ? 255 : 0;
        break;
      case FshFormat::k565:
        p[0] = Held(p[0], 5), p[1] = Held(p[1], 6), p[2] = Held(p[2], 5), p[3] = 255;
        break;
      case FshFormat::k4444:
        for (int ch = 0; ch < 4; ++ch) p[ch] = Held(p[ch], 4);
        break;
      default: break;
    }
  }
  FshCreateOptions options;
  options.format = format;
  options.mipmaps = mipmaps;
  const std::vector<uint8_t> file =
      CreateFsh({{"kit.png", EncodePng(rgba.data(), width, height, 4), "kit"}}, options);
  const std::vector<FshImage> images = ReadFshImages(file, "kit.fsh");
  FUZZ_CHECK(images.size() == 1);
  FUZZ_CHECK(images[0].info.mipmaps == mipmaps);
  FUZZ_CHECK(images[0].rgba == rgba);
  return 0;
}
