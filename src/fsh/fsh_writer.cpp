/*
 * Builds shape files in memory. MakeFshBlock puts a 16-byte header before the given data and
 * leaves the offset to the next block at zero. WriteFshFile copies each entry's blocks out in
 * order, starting each at a multiple of 16, and fills in that offset once it knows where the next
 * block begins. The header's total size is written last, when the length is final.
 */
#include "fsh/fsh_writer.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "fsh/fsh_file.h"

namespace zorbin {
namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put24(uint8_t* p, uint32_t v) {
  Put16(p, v);
  p[2] = static_cast<uint8_t>(v >> 16);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

size_t Aligned(size_t n) {
  return (n + fsh_layout::kBlockAlignment - 1) / fsh_layout::kBlockAlignment * fsh_layout::kBlockAlignment;
}

}  // namespace

FshOutBlock MakeFshBlock(uint8_t code, uint16_t width, uint16_t height, int mipmaps, std::span<const uint8_t> data) {
  FshOutBlock block;
  // Sized once and copied into (GCC 12 sees a false overflow in an insert
  // after a resize).
  block.bytes.resize(fsh_layout::kBlockHeaderBytes + data.size());
  block.bytes[0] = code;
  Put16(&block.bytes[4], width);
  Put16(&block.bytes[6], height);
  Put16(&block.bytes[14], static_cast<uint32_t>(mipmaps) << fsh_layout::kMipmapShift);
  // With no data, the index would lie one past the end.
  if (!data.empty()) std::memcpy(&block.bytes[fsh_layout::kBlockHeaderBytes], data.data(), data.size());
  return block;
}

std::vector<uint8_t> WriteFshFile(const std::vector<FshOutEntry>& entries, const std::array<uint8_t, 4>& directoryId) {
  using namespace fsh_layout;
  std::vector<uint8_t> out(kHeaderBytes + entries.size() * kDirectoryEntryBytes);
  std::memcpy(out.data(), kMagic, 4);
  Put32(&out[8], static_cast<uint32_t>(entries.size()));
  std::memcpy(&out[12], directoryId.data(), 4);
  for (size_t e = 0; e < entries.size(); ++e) {
    const FshOutEntry& entry = entries[e];
    out.resize(Aligned(out.size()));
    // Taken after the resize, which may move the buffer, and not used again once blocks are
    // inserted.
    uint8_t* dir = &out[kHeaderBytes + e * kDirectoryEntryBytes];
    std::memcpy(dir, entry.name.data(), 4);
    Put32(dir + 4, static_cast<uint32_t>(out.size()));
    for (size_t b = 0; b < entry.blocks.size(); ++b) {
      const std::vector<uint8_t>& bytes = entry.blocks[b].bytes;
      if (bytes.size() < kBlockLinkBytes) throw std::length_error("a block of a shape file has fewer than 4 bytes");
      const size_t at = out.size();
      out.insert(out.end(), bytes.begin(), bytes.end());
      uint32_t next = 0;
      if (b + 1 < entry.blocks.size()) {
        out.resize(Aligned(out.size()));
        if (out.size() - at > kMaxNextOffset)
          throw std::length_error("a block of " + std::to_string(bytes.size()) +
                                  " bytes is larger than a shape file can chain (16 MiB)");
        next = static_cast<uint32_t>(out.size() - at);
      }
      // Overwrites any offset the block brought along. A 20-byte block at 32 is padded to 64,
      // giving 32; an entry's last block gets 0.
      Put24(&out[at + 1], next);
    }
  }
  // The buffer only grows, so this also covers the block offsets narrowed to 32 bits above.
  if (out.size() > UINT32_MAX) throw std::length_error("a shape file cannot be larger than 4 GiB");
  Put32(&out[4], static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace zorbin
