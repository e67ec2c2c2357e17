// PNG files of decoded images: 8 bits a channel, not interlaced.
#pragma once

#include <cstdint>
#include <vector>

namespace zorbin {

// The bytes of a PNG file of `width` x `height` pixels of `channels` bytes
// each (3: RGB, 4: RGBA), rows top to bottom, no padding between rows. Raises
// std::length_error for an image too large for the encoder (over 2^31 bytes).
std::vector<uint8_t> EncodePng(const uint8_t* pixels, uint32_t width, uint32_t height, int channels);

}  // namespace zorbin
