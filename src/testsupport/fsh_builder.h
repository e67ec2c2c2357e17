// Small shape files (".fsh") built in code for tests, fuzz seeds and the
// benchmark's textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorbin::test {

struct FshBlock {
  uint8_t code = 0;  // flag included
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t positionY = 0;  // top 4 bits: mipmaps
  std::vector<uint8_t> data;
};

struct FshEntry {
  std::string name;  // 4 bytes at most; padded with NULs
  std::vector<FshBlock> blocks;  // the image first, then what is attached to it
};

// The bytes of a shape file: header, directory, then each entry's blocks in
// order, chained by their next-block offsets.
std::vector<uint8_t> MakeFsh(const std::vector<FshEntry>& entries, const std::string& directoryId = "G264");

}  // namespace zorbin::test
