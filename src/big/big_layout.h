// Where everything goes in a BIG archive the writer makes, and its ".bh"
// header index: the bytes of the header and directory, and each entry's data
// offset, from the entries' names and sizes alone. BigArchive::Save streams an
// archive after this head; the install history lays out versions of an archive
// with the same function, so that an archive it writes is the one Save would.
// (The layouts are spelled out above the reader in big_archive.cpp.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorbin::big_layout {

inline constexpr uint8_t kMagic[4] = {'B', 'I', 'G', 'F'};
inline constexpr uint8_t kIndexMagic[4] = {'B', 'I', 'N', 'F'};
inline constexpr uint8_t kEndOfDirectory[8] = {'L', '2', '5', '3', 0, 0, 0, 0};
// The header before the directory: magic, archive size, count, header size.
inline constexpr size_t kFixedHeader = 16;
// A directory entry without its name: offset, size and the name's zero byte.
inline constexpr size_t kMinEntry = 9;
// The header index: its header, then offset and size of each entry.
inline constexpr size_t kIndexHeader = 16;
inline constexpr size_t kIndexEntry = 8;

// The bytes of the head (header, directory, end-of-directory block) for
// entries whose names hold `nameBytes` bytes in all.
constexpr uint64_t HeadSize(uint64_t count, uint64_t nameBytes) {
  return kFixedHeader + count * kMinEntry + nameBytes + sizeof kEndOfDirectory;
}

// An entry as the layout needs it: its name's bytes and its data's length.
struct Entry {
  std::string_view name;
  uint64_t size = 0;
};

struct Archive {
  std::vector<uint8_t> head;       // header, directory, end-of-directory block
  std::vector<uint32_t> offsets;   // of each entry's data, in directory order
  uint64_t archiveSize = 0;        // head and data: the length of the file
};

// The archive of `entries`, their data packed in directory order after the
// head. Every size is known before a byte is laid out: raises FormatError
// naming `path` (BigArchive::TooLargeReason) when the archive would be larger
// than BigArchive::kMaxSize, past what its 32-bit fields address.
Archive LayOut(const std::vector<Entry>& entries, const std::string& path);

// The header index of an archive whose entries lie at these offsets with these
// sizes, in directory order.
struct IndexEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
};
std::vector<uint8_t> HeaderIndex(const std::vector<IndexEntry>& entries);

}  // namespace zorbin::big_layout
