// A file table with the rows of some archives made anew, the others kept as
// they are: what an undo of one install does to the table, which it cannot
// rebuild from archives that exist only as versions in the history.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fat/file_table_layout.h"

namespace zorbin {

// One entry of an archive as its row needs it.
struct TableEntry {
  const std::string* name = nullptr;
  uint32_t size = 0;
  uint8_t head[fat_layout::kHeadBytes] = {};  // its first bytes
  size_t headLength = 0;                      // min(size, kHeadBytes)
};

// Fills `out` with the entries of one archive, in order.
using TableEntries = std::function<void(std::vector<TableEntry>& out)>;

// `table` (a file table BuildFileTable wrote) with the rows of each archive in
// `rows` made from its entries. Raises FormatError naming `path` when the
// table is not one zorbin built or lists the archives out of order.
std::vector<uint8_t> PatchFileTable(const std::vector<uint8_t>& table, const std::map<int, TableEntries>& rows,
                                    const std::string& path);

}  // namespace zorbin
