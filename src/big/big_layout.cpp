/*
 * Builds an archive's head and its separate index as byte buffers in memory. LayOut passes over
 * the entries twice: first to sum names and sizes, which fixes the head's length, then to write
 * the directory while a running offset places each entry's data. HeaderIndex writes out the
 * offsets and sizes its caller supplies.
 */
#include "big/big_layout.h"

#include <cstring>

#include "big/big_archive.h"
#include "big/byte_order.h"
#include "platform/error.h"

namespace zorbin::big_layout {

// Each layout is sized before a byte of it is written (the sizes are known
// from the entries), then filled in place.

Archive LayOut(const std::vector<Entry>& entries, const std::string& path) {
  uint64_t nameBytes = 0;
  uint64_t total = 0;
  for (const Entry& e : entries) {
    nameBytes += e.name.size();
    total += e.size;
  }
  const uint64_t header = HeadSize(entries.size(), nameBytes);
  // Must come before the casts to 32 bits below, which would silently truncate a larger total.
  if (header + total > BigArchive::kMaxSize) throw FormatError(path, BigArchive::TooLargeReason(header + total));
  Archive layout;
  layout.archiveSize = header + total;
  layout.head.resize(static_cast<size_t>(header));
  uint8_t* p = layout.head.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  StoreLE32(p + 4, static_cast<uint32_t>(layout.archiveSize));
  StoreBE32(p + 8, static_cast<uint32_t>(entries.size()));
  StoreBE32(p + 12, static_cast<uint32_t>(header));
  p += kFixedHeader;
  layout.offsets.reserve(entries.size());
  // Entries "a" of 5 bytes and "bc" of 7 give a 45-byte head (16 + 18 + 3 + 8), offsets 45 and 50,
  // and archiveSize 57.
  uint64_t running = header;
  for (const Entry& e : entries) {
    layout.offsets.push_back(static_cast<uint32_t>(running));
    StoreBE32(p, static_cast<uint32_t>(running));
    StoreBE32(p + 4, static_cast<uint32_t>(e.size));
    // An empty string_view may hold a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!e.name.empty()) std::memcpy(p + 8, e.name.data(), e.name.size());
    p[8 + e.name.size()] = 0;
    p += e.name.size() + kMinEntry;
    running += e.size;
  }
  std::memcpy(p, kEndOfDirectory, sizeof kEndOfDirectory);
  return layout;
}

std::vector<uint8_t> HeaderIndex(const std::vector<IndexEntry>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  const uint32_t length = static_cast<uint32_t>(kIndexHeader + kIndexEntry * n);
  std::vector<uint8_t> out(length);
  uint8_t* p = out.data();
  std::memcpy(p, kIndexMagic, sizeof kIndexMagic);
  StoreLE32(p + 4, length);
  StoreBE32(p + 8, n);
  StoreBE32(p + 12, length);
  p += kIndexHeader;
  for (const IndexEntry& e : entries) {
    StoreBE32(p, e.offset);
    StoreBE32(p + 4, e.size);
    p += kIndexEntry;
  }
  return out;
}

}  // namespace zorbin::big_layout
