// An EA BIG archive: a directory of named entries followed by their data.
// (The layouts are spelled out above the reader in big_archive.cpp.)
//
// The archive file is mapped, not read: a record's data is a view into the
// mapping until someone gives it bytes of its own (SetData). Save streams the
// new layout to a temp file and atomically replaces the archive, so memory use
// does not grow with the archive's size and a failed write leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/mapped_file.h"

namespace zorbin {

// A record's bytes: either a view into the archive's mapping or a buffer of its
// own. Exactly `size` bytes of the record.
class RecordData {
 public:
  RecordData() = default;
  static RecordData View(const uint8_t* bytes, size_t count);
  static RecordData Owned(std::vector<uint8_t> bytes);

  const uint8_t* bytes() const { return owned_ ? buffer_.data() : view_; }
  size_t length() const { return owned_ ? buffer_.size() : count_; }
  bool owned() const { return owned_; }
  std::span<const uint8_t> span() const { return {bytes(), length()}; }

 private:
  friend class BigArchive;
  const uint8_t* view_ = nullptr;
  size_t count_ = 0;
  bool owned_ = false;
  std::vector<uint8_t> buffer_;
  // Where a view's bytes live in the mapped file, so they survive a re-map.
  uint64_t fileOffset_ = 0;
};

struct BigRecord {
  std::string name;
  int32_t offset = 0;
  int32_t size = 0;
  RecordData data;
  int32_t index = 0;

  // Installs a buffer of the record's own and sets `size` to its length.
  void SetData(std::vector<uint8_t> bytes);
};

class BigArchive {
 public:
  // Opens and parses the archive at `path` (a system path). Raises FileError
  // when it cannot be read, FormatError "Bad ID" when it is not a BIG archive,
  // and FormatError naming the fault when the directory does not fit the file.
  static std::unique_ptr<BigArchive> Open(const std::string& path);

  // An archive with no records that Save will write to `path`.
  static std::unique_ptr<BigArchive> Create(const std::string& path);

  // Position of the first record whose name equals `name` ignoring ASCII case,
  // or -1.
  int FindRecord(const std::string& name) const;
  // The record at `i`, or nullptr when out of range.
  BigRecord* RecordAt(int i);
  const BigRecord* RecordAt(int i) const;
  int RecordCount() const { return static_cast<int>(records.size()); }
  // Appends; the archive takes the record over. Returns 0.
  int AddRecord(std::unique_ptr<BigRecord> record);
  const std::string& Path() const { return path; }

  // Copies the first min(n, size) bytes of a record's data to `out` and returns
  // how many. Data still in the archive file is read from the file rather than
  // through the mapping, so peeking at many entries (the file table needs the
  // first five bytes of each) leaves their pages out of memory.
  size_t ReadHead(const BigRecord& record, uint8_t* out, size_t n) const;

  // Rewrites the archive at its path. True when the new file is in place;
  // false otherwise, with the old file untouched and LastError() telling why.
  bool Save();
  // Writes the ".bh" header index beside the archive, atomically too.
  bool SaveHeaderIndex();
  const std::string& LastError() const { return lastError_; }

  // The header index path: `path` with its file extension replaced by ".bh".
  static std::string HeaderIndexPath(const std::string& archivePath);

  std::string path;
  int32_t headerSize = 0;
  std::vector<std::unique_ptr<BigRecord>> records;
  uint32_t archiveSize = 0;

 private:
  BigArchive() = default;
  void Parse();
  // After file_ was closed and (maybe) mapped again: the views that pointed
  // into the mapping at `oldBase` now point into file_, or are emptied when
  // it is not open.
  void RebaseViews(uintptr_t oldBase, size_t oldSize);
  MappedFile file_;
  std::string lastError_;
};

}  // namespace zorbin
