#include "big/big_layout.h"

#include "big/big_archive.h"
#include "big/byte_order.h"
#include "platform/error.h"

namespace zorbin::big_layout {
namespace {

void AppendBE32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreBE32(b, v);
  out.insert(out.end(), b, b + 4);
}
void AppendLE32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

Archive LayOut(const std::vector<Entry>& entries, const std::string& path) {
  uint64_t nameBytes = 0;
  uint64_t total = 0;
  for (const Entry& e : entries) {
    nameBytes += e.name.size();
    total += e.size;
  }
  const uint64_t header = HeadSize(entries.size(), nameBytes);
  if (header + total > BigArchive::kMaxSize) throw FormatError(path, BigArchive::TooLargeReason(header + total));
  Archive layout;
  layout.archiveSize = header + total;
  std::vector<uint8_t>& head = layout.head;
  head.reserve(static_cast<size_t>(header));
  head.insert(head.end(), kMagic, kMagic + sizeof kMagic);
  AppendLE32(head, static_cast<uint32_t>(layout.archiveSize));
  AppendBE32(head, static_cast<uint32_t>(entries.size()));
  AppendBE32(head, static_cast<uint32_t>(header));
  layout.offsets.reserve(entries.size());
  uint64_t running = header;
  for (const Entry& e : entries) {
    layout.offsets.push_back(static_cast<uint32_t>(running));
    AppendBE32(head, static_cast<uint32_t>(running));
    AppendBE32(head, static_cast<uint32_t>(e.size));
    head.insert(head.end(), e.name.begin(), e.name.end());
    head.push_back(0);
    running += e.size;
  }
  head.insert(head.end(), kEndOfDirectory, kEndOfDirectory + sizeof kEndOfDirectory);
  return layout;
}

std::vector<uint8_t> HeaderIndex(const std::vector<IndexEntry>& entries) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  const uint32_t length = static_cast<uint32_t>(kIndexHeader + kIndexEntry * n);
  std::vector<uint8_t> out;
  out.reserve(length);
  out.insert(out.end(), kIndexMagic, kIndexMagic + sizeof kIndexMagic);
  AppendLE32(out, length);
  AppendBE32(out, n);
  AppendBE32(out, length);
  for (const IndexEntry& e : entries) {
    AppendBE32(out, e.offset);
    AppendBE32(out, e.size);
  }
  return out;
}

}  // namespace zorbin::big_layout
