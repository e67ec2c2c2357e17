// Pixel decoders of the shape file's image codes: each turns a block's data
// into RGBA (8 bits a channel, rows top to bottom).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorbin {

// Up to 256 colours of a palette, as R G B A.
struct FshPalette {
  std::array<uint8_t, 256 * 4> rgba{};
  size_t count = 0;
};

// Bytes of pixel data an image of `code` and size needs (the first image only,
// no mipmaps); 0 when `code` is not an image code. DXT images are stored in
// whole 4 x 4 blocks, so their sizes round up.
uint64_t FshPixelBytes(uint8_t code, uint32_t width, uint32_t height);

// Bytes per colour of a palette code; 0 when `code` is not one.
size_t FshPaletteEntryBytes(uint8_t code);

// Reads `count` colours of palette code `code` from `data` (count *
// FshPaletteEntryBytes(code) bytes); colours past 256 are ignored.
FshPalette DecodeFshPalette(uint8_t code, const uint8_t* data, size_t count);

// Decodes `data` (FshPixelBytes(code, width, height) bytes) into `rgba`
// (width * height * 4 bytes). `palette` is used by 8-bit images only; an index
// past its colours gives false, the index in `badIndex` (the caller names the
// fault). True otherwise.
bool DecodeFshPixels(uint8_t code, uint32_t width, uint32_t height, const uint8_t* data,
                     const FshPalette* palette, uint8_t* rgba, int* badIndex);

}  // namespace zorbin
