/*
 * Lays out a shape file in one pass: header and directory are reserved first, then blocks are
 * appended and the offsets filled in as they become known. Numbers are stored low byte first.
 */
#include "testsupport/fsh_builder.h"

namespace zorbin::test {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v);
  Put16(out, at + 2, v >> 16);
}

}  // namespace

std::vector<uint8_t> MakeFsh(const std::vector<FshEntry>& entries, const std::string& directoryId) {
  std::vector<uint8_t> out(16 + entries.size() * 8);
  out[0] = 'S';
  out[1] = 'H';
  out[2] = 'P';
  out[3] = 'I';
  Put32(out, 8, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < 4 && i < directoryId.size(); ++i) out[12 + i] = static_cast<uint8_t>(directoryId[i]);
  for (size_t e = 0; e < entries.size(); ++e) {
    const size_t dir = 16 + e * 8;
    for (size_t i = 0; i < 4 && i < entries[e].name.size(); ++i)
      out[dir + i] = static_cast<uint8_t>(entries[e].name[i]);
    // Taken before this entry's blocks are appended, so it is where the first one starts: 24 for
    // the first entry of a one-entry file.
    Put32(out, dir + 4, static_cast<uint32_t>(out.size()));
    const auto& blocks = entries[e].blocks;
    for (size_t b = 0; b < blocks.size(); ++b) {
      const size_t at = out.size();
      out.resize(at + 16);
      out[at] = blocks[b].code;
      // Counted from this block's own start, header included: 16 data bytes give 32. Zero ends the
      // chain. Only three bytes are stored, so the distance must stay below 2^24.
      const uint32_t next = b + 1 < blocks.size() ? static_cast<uint32_t>(16 + blocks[b].data.size()) : 0;
      out[at + 1] = static_cast<uint8_t>(next);
      out[at + 2] = static_cast<uint8_t>(next >> 8);
      out[at + 3] = static_cast<uint8_t>(next >> 16);
      Put16(out, at + 4, blocks[b].width);
      Put16(out, at + 6, blocks[b].height);
      Put16(out, at + 14, blocks[b].positionY);
      out.insert(out.end(), blocks[b].data.begin(), blocks[b].data.end());
    }
  }
  // The full size is known only now.
  Put32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace zorbin::test
