/*
 * Copies a file table archive by archive, in number order, and puts fresh rows in place of those
 * of the archives named in `rows`. One index runs through the old rows and passes over an
 * archive's block whether it is kept or replaced. The header is copied first, its count is
 * corrected after the rows, and the old end marker goes last.
 */
#include "fat/table_patch.h"

#include <cstring>

#include "big/byte_order.h"
#include "fat/file_key.h"
#include "fat/file_table.h"
#include "platform/error.h"

namespace zorbin {

std::vector<uint8_t> PatchFileTable(const std::vector<uint8_t>& table, const std::map<int, TableEntries>& rows,
                                    const std::string& path) {
  using namespace fat_layout;
  const size_t start = kEntriesOffset;
  if (table.size() < start + 4 || std::memcmp(table.data(), kMagic, 4) != 0 ||
      (table.size() - start - 4) % kEntrySize != 0)
    throw FormatError(path, "is not a file table zorbin built");
  const size_t count = (table.size() - start - 4) / kEntrySize;
  std::vector<uint8_t> out(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(start));
  std::vector<TableEntry> entries;
  size_t r = 0;
  auto numberAt = [&](size_t i) { return table[start + i * kEntrySize + kRowArchive]; };
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    const size_t from = r;
    while (r < count && numberAt(r) == nn) ++r;
    auto it = rows.find(nn);
    if (it == rows.end()) {
      out.insert(out.end(), table.begin() + static_cast<std::ptrdiff_t>(start + from * kEntrySize),
                 table.begin() + static_cast<std::ptrdiff_t>(start + r * kEntrySize));
      continue;
    }
    // The vector is reused for each archive, so the previous one's entries must go before the
    // callback fills it.
    entries.clear();
    it->second(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
      const TableEntry& e = entries[i];
      uint8_t row[kEntrySize];
      StoreRow(row, MakeFileKey(*e.name), static_cast<uint32_t>(i), nn, e.size, IsModelName(*e.name), e.head,
               e.headLength);
      out.insert(out.end(), row, row + kEntrySize);
    }
  }
  // Rows are left over when a number is out of order or outside 1 to 18, since r never goes back.
  if (r != count) throw FormatError(path, "lists archives out of order");
  // Must come before the end marker is added: 1648 bytes in `out` give (1648 - 1608) / 20 = 2
  // rows.
  StoreLE32(out.data() + kEntryCountOffset, static_cast<uint32_t>((out.size() - start) / kEntrySize));
  out.insert(out.end(), table.end() - 4, table.end());
  return out;
}

}  // namespace zorbin
