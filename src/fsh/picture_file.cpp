// stb_image and stb_image_resize come from Debian's libstb-dev as single
// headers, compiled here and nowhere else in the programs (static, so a test
// that compiles stb_image for itself does not clash).
#include "fsh/picture_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

#include "text/ascii_case.h"
#include "platform/error.h"

#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
// This has to stand before the include to take effect. It is wider than kPictureMaxSide, so a side
// of 5000 still passes stb's own check and is refused in DecodePicture with its size in the
// message.
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace zorbin {

bool IsPictureFileName(std::string_view name) {
  // A slash or backslash after the last dot means the dot belongs to a folder: "pack.png/readme"
  // has no extension.
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || name.find_first_of("/\\", dot) != std::string_view::npos) return false;
  const std::string ext = FoldAsciiCase(std::string(name.substr(dot)));
  static constexpr std::array<std::string_view, 6> kExtensions = {".png", ".bmp", ".tga", ".psd", ".jpg", ".jpeg"};
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

Picture DecodePicture(std::span<const uint8_t> bytes, const std::string& label) {
  if (bytes.empty()) throw FormatError(label, "the file is empty, not a picture");
  if (bytes.size() > INT_MAX) throw FormatError(label, "the file is too large to be read as a picture");
  // stb counts bytes in an int; the INT_MAX check above keeps this cast in range.
  const auto size = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // Reads the header only, so an oversized picture is refused before memory for its pixels is
  // taken.
  if (stbi_info_from_memory(bytes.data(), size, &w, &h, &channels) == 0)
    throw FormatError(label, std::string("cannot be read as a picture (PNG, BMP, TGA, PSD or JPEG): ") +
                                 stbi_failure_reason());
  if (w <= 0 || h <= 0) throw FormatError(label, "the picture has no pixels");
  if (static_cast<uint32_t>(w) > kPictureMaxSide || static_cast<uint32_t>(h) > kPictureMaxSide)
    throw FormatError(label, "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                                 " pixels, larger than the 4096 x 4096 a texture may be");
  // The final 4 asks for four channels whatever the file holds; `channels` still gets the file's
  // own count. The pointer frees stb's buffer when a throw below leaves the function, too.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4),
                                                   stbi_image_free);
  if (!pixels)
    throw FormatError(label, std::string("the picture is damaged: ") + stbi_failure_reason());
  // The decoder's own size must be the one it announced.
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kPictureMaxSide || static_cast<uint32_t>(h) > kPictureMaxSide)
    throw FormatError(label, "the picture is damaged: its size changed while it was decoded");
  Picture picture;
  picture.width = static_cast<uint32_t>(w);
  picture.height = static_cast<uint32_t>(h);
  picture.rgba.assign(pixels.get(), pixels.get() + size_t{picture.width} * picture.height * 4);
  return picture;
}

int AutoMipmapCount(uint32_t width, uint32_t height) {
  int count = 0;
  // For 256 x 64 the shorter side goes 64, 32, 16, 8, 4, 2, 1: six mipmaps. A side of 0 or 1 gives
  // none.
  for (uint32_t side = std::min(width, height); side > 1 && count < 15; side /= 2) ++count;
  return count;
}

// The shift rounds down: 5 gives 2, then 1. Level 7 of a 256 x 64 picture is 2 x 1. `level` must
// be 0 to 31 for the shift to be defined.
uint32_t MipmapSide(uint32_t side, int level) { return std::max<uint32_t>(1, side >> level); }

Picture MipmapLevel(const Picture& picture, int level) {
  if (level == 0) return picture;
  Picture out;
  out.width = MipmapSide(picture.width, level);
  out.height = MipmapSide(picture.height, level);
  // The resizer writes straight into this buffer, so it is sized first. In the call, strides of 0
  // mean rows without padding, and 3 is the index of alpha among the 4 channels.
  out.rgba.resize(size_t{out.width} * out.height * 4);
  // Colours weighted by their alpha, so that the colour under transparent
  // pixels does not bleed into the visible ones.
  stbir_resize_uint8_generic(picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                             0, out.rgba.data(), static_cast<int>(out.width), static_cast<int>(out.height), 0, 4, 3,
                             0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

}  // namespace zorbin
