// A palette of at most 256 colours for a picture, for 8-bit textures.
//
// A picture of at most 256 colours gets exactly those. Otherwise the colours
// (R G B A, each channel weighted alike, as PSNR weighs them) are split into
// boxes by Wu's rule: the box with the largest squared error is cut, along
// the channel and at the value that leave the least error in its two halves,
// until there are 256; then a few rounds of k-means move each colour to the
// mean of the pixels nearest it. All in integers and doubles whose order of
// operations is fixed, so the Linux and the Windows programs choose the same
// palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zorbin {

using Rgba = std::array<uint8_t, 4>;

// The palette for `rgba` (pixels of 4 bytes): its colours, at most 256.
std::vector<Rgba> ChoosePalette(std::span<const uint8_t> rgba);

// For each pixel of `rgba` the index of the nearest colour of `palette`
// (least squared difference; the first of equals).
std::vector<uint8_t> MapToPalette(std::span<const uint8_t> rgba, const std::vector<Rgba>& palette);

}  // namespace zorbin
