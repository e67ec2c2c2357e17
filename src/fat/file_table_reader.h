// Reads a "fifa.fat" file table back: for checking a rebuilt table and for the
// pack authors' dump tool. The layout is described in file_table_layout.h.
// A table is untrusted input: every count is checked against the file's
// length before anything is sized by it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/file_key.h"
#include "platform/host_path.h"

namespace zorbin {

struct FileTableEntry {
  FileKey key;
  uint32_t position = 0;  // index in its archive's directory
  uint32_t size = 0;      // stored size, or the uncompressed size of a RefPack entry
  uint8_t archive = 0;    // NN of zdata_NN.big
  uint8_t compressed = 0;
  uint16_t reserved = 0;
};

struct FileTable {
  uint8_t fixedBytes[4] = {};
  // The archive name slots, each up to its first zero byte (16 bytes at most).
  std::vector<std::string> slotNames;
  uint32_t separator = 0;
  uint32_t entrySize = 0;
  uint32_t entryCount = 0;
  std::vector<FileTableEntry> entries;
  uint32_t endMarker = 0;
  // Bytes after the end marker; a table written by BuildFileTable has none.
  uint64_t trailingBytes = 0;
};

// Parses the bytes of a table; `path` only names the file in errors. Raises
// FormatError "<path>: <cause>" when the bytes are not a table ("Bad ID") or
// when a count does not fit the file (cut short, entry size other than 20).
FileTable ParseFileTable(std::span<const uint8_t> bytes, const std::string& path);

// Reads and parses the table at a system path in `host`. Raises FileError or
// FormatError.
FileTable ReadFileTable(const std::string& path, const HostContext& host);

// Where a table that parses differs from what every table has (fixed bytes,
// 99 slots, separator, end marker, nothing after it), one sentence each; none
// for a table BuildFileTable wrote.
std::vector<std::string> FileTableOddities(const FileTable& table);

}  // namespace zorbin
