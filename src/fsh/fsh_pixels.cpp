#include "fsh/fsh_pixels.h"

#include <algorithm>
#include <cstring>

#include "fsh/fsh_file.h"

namespace zorbin {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// n-bit channel values widened to 8 bits so that the largest stays 255:
// the high bits repeated into the low ones.
uint8_t Widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
uint8_t Widen4(unsigned v) { return static_cast<uint8_t>(v * 17); }

void Put(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

void From1555(uint16_t v, uint8_t* out) {
  Put(out, Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), (v & 0x8000) ? 255 : 0);
}
void From565(uint16_t v, uint8_t* out) {
  Put(out, Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31), 255);
}
void From4444(uint16_t v, uint8_t* out) {
  Put(out, Widen4((v >> 8) & 15), Widen4((v >> 4) & 15), Widen4(v & 15), Widen4(v >> 12));
}

// The four colours of a DXT colour block. `threeColour` is DXT1's rule: when
// the first colour is not greater than the second, the third is their mean
// and the fourth transparent black. DXT3 and DXT5 always use four colours.
void DxtColours(const uint8_t* block, bool allowThree, uint8_t colours[4][4]) {
  const uint16_t c0 = Le16(block), c1 = Le16(block + 2);
  From565(c0, colours[0]);
  From565(c1, colours[1]);
  if (!allowThree || c0 > c1) {
    for (int ch = 0; ch < 3; ++ch) {
      colours[2][ch] = static_cast<uint8_t>((2 * colours[0][ch] + colours[1][ch]) / 3);
      colours[3][ch] = static_cast<uint8_t>((colours[0][ch] + 2 * colours[1][ch]) / 3);
    }
    colours[2][3] = colours[3][3] = 255;
  } else {
    for (int ch = 0; ch < 3; ++ch)
      colours[2][ch] = static_cast<uint8_t>((colours[0][ch] + colours[1][ch]) / 2);
    colours[2][3] = 255;
    Put(colours[3], 0, 0, 0, 0);
  }
}

// The eight alpha values of a DXT5 alpha block.
void Dxt5Alphas(uint8_t a0, uint8_t a1, uint8_t alphas[8]) {
  alphas[0] = a0;
  alphas[1] = a1;
  if (a0 > a1) {
    for (int i = 2; i < 8; ++i) alphas[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1) / 7);
  } else {
    for (int i = 2; i < 6; ++i) alphas[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1) / 5);
    alphas[6] = 0;
    alphas[7] = 255;
  }
}

// DXT images: 4 x 4 blocks, left to right, rows of blocks top to bottom; a
// block's pixels in rows, two bits of colour index each, the first pixel in
// the lowest bits. Blocks on the right and bottom edges may reach past the
// image; those pixels are dropped.
void DecodeDxt(uint8_t code, uint32_t width, uint32_t height, const uint8_t* data, uint8_t* rgba) {
  const uint32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
  const size_t blockBytes = code == kFshDxt1 ? 8 : 16;
  uint8_t block[16][4];
  for (uint32_t by = 0; by < blocksHigh; ++by) {
    for (uint32_t bx = 0; bx < blocksWide; ++bx, data += blockBytes) {
      const uint8_t* colourBlock = code == kFshDxt1 ? data : data + 8;
      uint8_t colours[4][4];
      DxtColours(colourBlock, code == kFshDxt1, colours);
      uint32_t indices = static_cast<uint32_t>(colourBlock[4] | colourBlock[5] << 8 | colourBlock[6] << 16) |
                         static_cast<uint32_t>(colourBlock[7]) << 24;
      for (int i = 0; i < 16; ++i, indices >>= 2) std::memcpy(block[i], colours[indices & 3], 4);
      if (code == kFshDxt3) {
        // Sixteen 4-bit alphas, the first pixel in the low nibble of byte 0.
        for (int i = 0; i < 16; ++i) block[i][3] = Widen4((data[i / 2] >> ((i & 1) * 4)) & 15);
      } else if (code == kFshDxt5) {
        uint8_t alphas[8];
        Dxt5Alphas(data[0], data[1], alphas);
        uint64_t bits = 0;
        for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(data[2 + k]) << (8 * k);
        for (int i = 0; i < 16; ++i, bits >>= 3) block[i][3] = alphas[bits & 7];
      }
      const uint32_t x0 = bx * 4, y0 = by * 4;
      const uint32_t w = std::min<uint32_t>(4, width - x0), h = std::min<uint32_t>(4, height - y0);
      for (uint32_t y = 0; y < h; ++y)
        std::memcpy(rgba + ((size_t{y0} + y) * width + x0) * 4, block[y * 4], size_t{w} * 4);
    }
  }
}

}  // namespace

uint64_t FshPixelBytes(uint8_t code, uint32_t width, uint32_t height) {
  const uint64_t pixels = uint64_t{width} * height;
  const uint64_t blocks = uint64_t{(width + 3) / 4} * ((height + 3) / 4);
  switch (code) {
    case kFshA8R8G8B8: return pixels * 4;
    case kFshR8G8B8: return pixels * 3;
    case kFshA1R5G5B5:
    case kFshR5G6B5:
    case kFshA4R4G4B4: return pixels * 2;
    case kFshIndexed8: return pixels;
    case kFshDxt1: return blocks * 8;
    case kFshDxt3:
    case kFshDxt5: return blocks * 16;
    default: return 0;
  }
}

size_t FshPaletteEntryBytes(uint8_t code) {
  switch (code) {
    case kFshPalette32: return 4;
    case kFshPalette24: return 3;
    case kFshPalette16: return 2;
    default: return 0;
  }
}

FshPalette DecodeFshPalette(uint8_t code, const uint8_t* data, size_t count) {
  FshPalette palette;
  palette.count = std::min<size_t>(count, 256);
  const size_t step = FshPaletteEntryBytes(code);
  for (size_t i = 0; i < palette.count; ++i, data += step) {
    uint8_t* out = &palette.rgba[i * 4];
    if (code == kFshPalette32) Put(out, data[2], data[1], data[0], data[3]);
    else if (code == kFshPalette24) Put(out, data[2], data[1], data[0], 255);
    else From1555(Le16(data), out);
  }
  return palette;
}

bool DecodeFshPixels(uint8_t code, uint32_t width, uint32_t height, const uint8_t* data,
                     const FshPalette* palette, uint8_t* rgba, int* badIndex) {
  const size_t pixels = size_t{width} * height;
  switch (code) {
    case kFshA8R8G8B8:
      for (size_t i = 0; i < pixels; ++i, data += 4, rgba += 4) Put(rgba, data[2], data[1], data[0], data[3]);
      return true;
    case kFshR8G8B8:
      for (size_t i = 0; i < pixels; ++i, data += 3, rgba += 4) Put(rgba, data[2], data[1], data[0], 255);
      return true;
    case kFshA1R5G5B5:
      for (size_t i = 0; i < pixels; ++i, data += 2, rgba += 4) From1555(Le16(data), rgba);
      return true;
    case kFshR5G6B5:
      for (size_t i = 0; i < pixels; ++i, data += 2, rgba += 4) From565(Le16(data), rgba);
      return true;
    case kFshA4R4G4B4:
      for (size_t i = 0; i < pixels; ++i, data += 2, rgba += 4) From4444(Le16(data), rgba);
      return true;
    case kFshIndexed8:
      if (palette == nullptr) return false;
      for (size_t i = 0; i < pixels; ++i, rgba += 4) {
        if (data[i] >= palette->count) {
          if (badIndex != nullptr) *badIndex = data[i];
          return false;
        }
        std::memcpy(rgba, &palette->rgba[size_t{data[i]} * 4], 4);
      }
      return true;
    case kFshDxt1:
    case kFshDxt3:
    case kFshDxt5:
      DecodeDxt(code, width, height, data, rgba);
      return true;
    default:
      return false;
  }
}

}  // namespace zorbin
