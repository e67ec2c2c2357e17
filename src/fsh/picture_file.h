// Pictures as authors keep them (PNG, BMP, TGA, the composite of a PSD,
// JPEG), read with stb_image, and the smaller levels of a mipmapped texture,
// made with stb_image_resize.
//
// A picture file is the author's, but it may come with a pack's sources from
// anyone: its size is checked before its pixels are decoded, and one that
// cannot be read raises FormatError naming it, never anything worse.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorbin {

// The largest picture that becomes a texture: the largest a preview shows.
inline constexpr uint32_t kPictureMaxSide = 4096;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // R G B A, rows top to bottom
};

// True for a file name whose extension is one of the pictures read here
// (.png .bmp .tga .psd .jpg .jpeg, any letter case).
bool IsPictureFileName(std::string_view name);

// The picture in `bytes` as RGBA. Raises FormatError(label, ...) for bytes
// that are no picture of a kind read here, a damaged one, or one with a side
// longer than kPictureMaxSide pixels.
Picture DecodePicture(std::span<const uint8_t> bytes, const std::string& label);

// The number of mipmaps `auto` gives: halving until the shorter side is 1
// pixel, at most 15 (what a block header can count).
int AutoMipmapCount(uint32_t width, uint32_t height);

// The size of mipmap `level` (0 is the picture itself): each side halved
// `level` times, at least 1.
uint32_t MipmapSide(uint32_t side, int level);

// The picture scaled down to mipmap `level`, from the picture itself (not
// the level before), so that errors do not add up.
Picture MipmapLevel(const Picture& picture, int level);

}  // namespace zorbin
