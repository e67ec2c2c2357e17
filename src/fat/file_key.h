// The 8-byte key under which the game's file table lists a file: a 32-bit hash
// of the entry name and a type byte derived from the hash and the extension.
#pragma once

#include <cstdint>
#include <string>

namespace zorbin {

struct FileKey {
  // In file-table order: hash little-endian, type byte, three zero bytes.
  uint8_t bytes[8];
};

// The key of an archive entry name, taken byte for byte as stored: no case
// folding, no separator changes. Pure; never fails.
FileKey MakeFileKey(const std::string& name);

}  // namespace zorbin
