// stb_image_write (Debian's libstb-dev) encodes the PNG: one header, no
// library to link, the same code in the Linux and the 32-bit Windows build.
// It writes to memory here; the caller writes the file the project's way
// (atomically, with its errors).
#include "fsh/png_writer.h"

#include <limits>
#include <stdexcept>

#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace zorbin {
namespace {

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* pixels, uint32_t width, uint32_t height, int channels) {
  const uint64_t stride = uint64_t{width} * static_cast<uint64_t>(channels);
  if (width == 0 || height == 0 || stride * height > std::numeric_limits<int32_t>::max() / 2)
    throw std::length_error("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels cannot be written as PNG");
  // Level 6, zlib's own default: a little larger files than stb's 8 for
  // noticeably less time on a whole archive of textures.
  stbi_write_png_compression_level = 6;
  std::vector<uint8_t> out;
  if (stbi_write_png_to_func(Append, &out, static_cast<int>(width), static_cast<int>(height), channels,
                             pixels, static_cast<int>(stride)) == 0)
    throw std::length_error("the PNG encoder ran out of memory");
  return out;
}

}  // namespace zorbin
