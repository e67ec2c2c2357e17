// Writing shape files (".fsh"): the layout the reader takes apart, put
// together (it is spelled out above the reader in fsh_file.cpp; the sizes are
// fsh_layout's).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zorbin {

// One block of an entry as it goes into the file, its header included. The
// writer fills in the offset to the next block (bytes 1-3); the rest is kept.
struct FshOutBlock {
  std::vector<uint8_t> bytes;
};

struct FshOutEntry {
  std::array<uint8_t, 4> name{};      // padded with NULs
  std::vector<FshOutBlock> blocks;    // the image first, then what is attached to it
};

// A block with a full header: `code`, the size, the mipmap count in position
// y's top four bits, the other fields 0; then `data`.
FshOutBlock MakeFshBlock(uint8_t code, uint16_t width, uint16_t height, int mipmaps, std::span<const uint8_t> data);

// The bytes of the file: header, directory, then each entry's blocks in
// order, every block starting at a multiple of 16 bytes (the gap before it
// filled with zeros). Raises std::length_error when a block is too large for
// the offset to its next one, or the file for its size field.
std::vector<uint8_t> WriteFshFile(const std::vector<FshOutEntry>& entries, const std::array<uint8_t, 4>& directoryId);

}  // namespace zorbin
