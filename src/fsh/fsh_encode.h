// Pixel encoders for the image codes a shape file is written in: RGBA
// pictures (8 bits a channel) into a block's data. The decoders are
// fsh_pixels.cpp; an encoder picks, for each pixel, the stored value that
// decoder turns back into the nearest colour, so a picture whose colours the
// format holds comes back pixel for pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsh/colour_quantiser.h"
#include "fsh/picture_file.h"

namespace zorbin {

// The formats `fsh create --format` names.
enum class FshFormat { k8888, k888, k1555, k565, k4444, k8bit, kDxt1, kDxt3, kDxt5 };

// "8888", "888", "1555", "565", "4444", "8bit", "dxt1", "dxt3", "dxt5"
// (letter case ignored), or nullopt.
std::optional<FshFormat> ParseFshFormat(std::string_view word);
std::string FshFormatWord(FshFormat format);
// The words joined for a message: "8888, 888, ..., dxt5".
std::string FshFormatWords();
uint8_t FshFormatCode(FshFormat format);
// The format of an image code (flag ignored), or nullopt for one not written.
std::optional<FshFormat> FshFormatOfCode(uint8_t code);

// The pixel data of one picture in `format` (not 8bit): rows top to bottom;
// DXT in whole 4 x 4 blocks, the pixels past the picture's edge copied from
// it. DXT1 makes the texels whose alpha is below 128 transparent; 888 and
// 565 drop the alpha.
std::vector<uint8_t> EncodeFshPixels(FshFormat format, const Picture& picture);

// 8-bit images: the indices into `palette` of each pixel of `picture`, and the
// data of a 32-bit palette block (256 colours, B G R A; past the palette's own
// colours, transparent black).
std::vector<uint8_t> EncodeIndexed(const Picture& picture, const std::vector<Rgba>& palette);
std::vector<uint8_t> EncodePalette32(const std::vector<Rgba>& palette);

}  // namespace zorbin
