// File table "fifa.fat": the one statement of its layout, used by the builder
// (file_table.cpp), the reader (file_table_reader.cpp), the dump tool and the
// undo of one install (which writes the rows of some archives anew, StoreRow).
// Little-endian throughout, no gaps.
//
//   offset  size  field
//        0     4  "BFAT"
//        4     4  62 2C 02 00, the same in every table
//        8     4  slot count, 99
//       12  1584  99 slots of 16 bytes: "zdata_NN.big" (NN = 00..98) + 4 zero bytes
//     1596     4  FF FF FF FF, the separator
//     1600     4  entry size, 20
//     1604     4  entry count: the sum of the archives' header counts
//     1608  20 n  entries, archive 1..18 in order, each in directory order:
//                   0  8  key of the entry's name
//                   8  4  position in its archive's directory (from 0)
//                  12  4  size: stored size, or the declared size of a RefPack entry
//                  16  1  archive number NN (1..18)
//                  17  1  1 when the data is RefPack-compressed
//                  18  2  zero
//   after      4  FF FF FF FF, the end marker
//
// A RefPack entry's size is the 24-bit declared size in bytes 2..4 of its data:
// that is exactly what decoding it would report, so the builder reads five bytes
// of each entry and leaves the rest of the data alone. Data shorter than five
// bytes is counted as stored. Entries named "player____model60__..." are the
// exception the game expects: when compressed, their size is always 73552.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "big/byte_order.h"
#include "big/refpack.h"
#include "fat/file_key.h"

namespace zorbin::fat_layout {

inline constexpr uint8_t kMagic[4] = {'B', 'F', 'A', 'T'};
inline constexpr uint8_t kFixedBytes[4] = {0x62, 0x2C, 0x02, 0x00};
inline constexpr uint32_t kSlots = 99;
inline constexpr size_t kSlotWidth = 16;
inline constexpr uint32_t kSeparator = 0xFFFFFFFFu;
inline constexpr uint32_t kEntrySize = 20;
inline constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
// Offset of the first entry, and of the entry count before it.
inline constexpr size_t kEntriesOffset = 4 + 4 + 4 + kSlots * kSlotWidth + 4 + 4 + 4;
inline constexpr size_t kEntryCountOffset = kEntriesOffset - 4;
// Offset of the archive number in an entry.
inline constexpr size_t kRowArchive = 16;

// Bytes at the start of an entry's data that decide its table row.
inline constexpr size_t kHeadBytes = 5;

inline constexpr std::string_view kModelPrefix = "player____model60__";
inline constexpr uint32_t kModelSize = 73552;

// The compressed-entry test: the first `length` (at most kHeadBytes) bytes of
// an entry's data begin a RefPack stream.
inline bool IsCompressedHead(const uint8_t* head, size_t length) {
  return length >= kHeadBytes && IsRefPack(head, length);
}

// Whether an entry's name falls under the model rule.
inline bool IsModelName(std::string_view name) { return name.starts_with(kModelPrefix); }

// The size the table gives an entry (IsModelName says `modelName`) whose data
// is `storedSize` bytes and begins with `head` (its first min(storedSize,
// kHeadBytes) bytes).
inline uint32_t TableSize(bool modelName, uint32_t storedSize, const uint8_t* head, size_t length) {
  if (!IsCompressedHead(head, length)) return storedSize;
  return modelName ? kModelSize : RefPackDeclaredSize(head, length);
}

// Writes the kEntrySize bytes of the entry at `position` in the directory of
// zdata_NN.big (NN = `archive`), whose name has the key `key` (IsModelName
// says `modelName`) and whose data is `storedSize` bytes beginning with `head`
// (its first min(storedSize, kHeadBytes) bytes, `length`).
inline void StoreRow(uint8_t* row, const FileKey& key, uint32_t position, int archive, uint32_t storedSize,
                     bool modelName, const uint8_t* head, size_t length) {
  const bool compressed = IsCompressedHead(head, length);
  for (size_t b = 0; b < sizeof key.bytes; ++b) row[b] = key.bytes[b];
  StoreLE32(row + 8, position);
  StoreLE32(row + 12, TableSize(modelName, storedSize, head, length));
  row[kRowArchive] = static_cast<uint8_t>(archive);
  row[17] = compressed ? 1 : 0;
  row[18] = row[19] = 0;
}

}  // namespace zorbin::fat_layout
