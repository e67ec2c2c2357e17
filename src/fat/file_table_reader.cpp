/*
 * Turns the bytes of a file table into a FileTable, and lists where a table that parsed departs
 * from the fixed layout. ReadFileTable maps the file and hands its bytes to ParseFileTable, which
 * walks them once, front to back, through a Cursor that raises an error rather than step past the
 * end. A wrong magic, a count that does not fit or an unknown entry size stops the parse. Milder
 * differences are stored in the result as found, and FileTableOddities puts them into words
 * afterwards.
 */
#include "fat/file_table_reader.h"

#include <cstring>

#include "big/byte_order.h"
#include "fat/file_table_layout.h"
#include "platform/error.h"
#include "text/hex_digits.h"
#include "platform/mapped_file.h"

namespace zorbin {
namespace {

using fat_layout::kSlotWidth;
constexpr uint32_t kEntryWidth = fat_layout::kEntrySize;

// Walks the table front to back; every read is checked against what is left.
class Cursor {
 public:
  // Keeps a reference to `path`, not a copy, so the string must outlive the cursor.
  Cursor(std::span<const uint8_t> bytes, const std::string& path) : bytes_(bytes), path_(path) {}

  // Take checks before it advances, so pos_ never passes the size and this subtraction cannot
  // wrap.
  size_t left() const { return bytes_.size() - pos_; }
  size_t pos() const { return pos_; }

  const uint8_t* Take(size_t n, const char* what) {
    if (left() < n)
      throw FormatError(path_, "file table cut short: the file ends inside its " +
                                   std::string(what) + " (at byte " + std::to_string(pos_) +
                                   " of " + std::to_string(bytes_.size()) + ")");
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint32_t U32(const char* what) { return LoadLE32(Take(4, what)); }

 private:
  std::span<const uint8_t> bytes_;
  const std::string& path_;
  size_t pos_ = 0;
};

}  // namespace

FileTable ParseFileTable(std::span<const uint8_t> bytes, const std::string& path) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), fat_layout::kMagic, 4) != 0)
    throw FormatError(path, "Bad ID: not a file table (it does not begin with \"BFAT\")",
                      ErrorKind::kWrongFormat);
  Cursor in(bytes, path);
  in.Take(4, "magic");
  FileTable table;
  std::memcpy(table.fixedBytes, in.Take(4, "header"), 4);

  const uint32_t slots = in.U32("header");
  // Dividing what is left, instead of multiplying the count, cannot overflow. It comes before the
  // reserve, so a huge count never asks for memory. The usual 99 slots need 1584 bytes.
  if (slots > in.left() / kSlotWidth)
    throw FormatError(path, "damaged file table: " + std::to_string(slots) +
                                " archive name slots do not fit in the file (" +
                                std::to_string(bytes.size()) + " bytes)");
  table.slotNames.reserve(slots);
  for (uint32_t k = 0; k < slots; ++k) {
    const uint8_t* slot = in.Take(kSlotWidth, "archive name table");
    // A name without a zero byte takes all 16 bytes; "zdata_07.big" stops at its first zero, with
    // length 12.
    const void* zero = std::memchr(slot, 0, kSlotWidth);
    const size_t length =
        zero == nullptr ? kSlotWidth : static_cast<size_t>(static_cast<const uint8_t*>(zero) - slot);
    table.slotNames.emplace_back(reinterpret_cast<const char*>(slot), length);
  }

  table.separator = in.U32("header");
  table.entrySize = in.U32("header");
  if (table.entrySize != kEntryWidth)
    throw FormatError(path, "damaged file table: entries of " + std::to_string(table.entrySize) +
                                " bytes; only " + std::to_string(kEntryWidth) +
                                "-byte entries are known");
  table.entryCount = in.U32("header");
  // Counts whole entries: with 45 bytes left, 45 / 20 allows two. The end marker is not included
  // here; when it is missing, its own read below raises the error.
  if (table.entryCount > in.left() / kEntryWidth)
    throw FormatError(path, "file table cut short: its " + std::to_string(table.entryCount) +
                                " entries of 20 bytes do not fit in the " +
                                std::to_string(in.left()) + " bytes after its header");
  table.entries.reserve(table.entryCount);
  for (uint32_t i = 0; i < table.entryCount; ++i) {
    const uint8_t* p = in.Take(kEntryWidth, "entries");
    FileTableEntry e;
    std::memcpy(e.key.bytes, p, 8);
    e.position = LoadLE32(p + 8);
    e.size = LoadLE32(p + 12);
    e.archive = p[16];
    e.compressed = p[17];
    e.reserved = static_cast<uint16_t>(p[18] | (p[19] << 8));
    table.entries.push_back(e);
  }
  table.endMarker = in.U32("end marker");
  // Extra bytes are no error at this point; they are only counted for FileTableOddities.
  table.trailingBytes = in.left();
  return table;
}

FileTable ReadFileTable(const std::string& path, const HostContext& host) {
  MappedFile file = MappedFile::Open(path, host);
  file.Prefetch(0, file.size());
  // The result holds copies only, so it stays valid once the mapping is gone.
  return ParseFileTable({file.data(), file.size()}, path);
}

}  // namespace zorbin

namespace zorbin {

// Each check adds its own sentence and none ends the search, so one call reports every difference
// it looks for.
std::vector<std::string> FileTableOddities(const FileTable& t) {
  std::vector<std::string> odd;
  auto hex = [](const uint8_t* b) { return HexBytes(b, 4); };
  if (std::memcmp(t.fixedBytes, fat_layout::kFixedBytes, 4) != 0)
    odd.push_back("bytes 4-7 are " + hex(t.fixedBytes) + ", not " + hex(fat_layout::kFixedBytes));
  if (t.slotNames.size() != fat_layout::kSlots)
    odd.push_back(std::to_string(t.slotNames.size()) + " archive slots, not " +
                  std::to_string(fat_layout::kSlots));
  if (t.separator != fat_layout::kSeparator) odd.push_back("the separator after the slots is not FF FF FF FF");
  if (t.endMarker != fat_layout::kEndMarker) odd.push_back("the end marker is not FF FF FF FF");
  if (t.trailingBytes != 0)
    odd.push_back(std::to_string(t.trailingBytes) + " bytes follow the end marker");
  return odd;
}

}  // namespace zorbin
