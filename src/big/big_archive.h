// An EA BIG archive: a directory of named entries followed by their data.
// (The layouts are spelled out above the reader in big_archive.cpp.)
//
// The archive file is read, not mapped: Open reads the header and directory in
// bounded blocks, and a record's data stays a range of the file until someone
// gives it bytes of its own (SetData). Save streams the new layout to a temp
// file in large blocks and atomically replaces the archive, so memory use does
// not grow with the archive's size and a failed write leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "big/name_index.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/source_file.h"

namespace zorbin {

class AtomicFile;

// A record's bytes: either a buffer of its own or a range of a file that it
// keeps open (a shared reference: a pack entry put into a game archive keeps
// the pack's file alive), or several ranges of one file read one after the
// other (the install history keeps the parts of an old archive that an
// install replaces this way, never holding them in memory). Exactly length()
// bytes of the record.
class RecordData {
 public:
  RecordData() = default;
  static RecordData Owned(std::vector<uint8_t> bytes);
  // Raises FormatError naming the file when the range does not lie inside it.
  static RecordData Range(std::shared_ptr<SourceFile> file, uint64_t offset, uint64_t length);
  // The ranges' bytes in the order given. Raises FormatError naming the file
  // when a range does not lie inside it.
  struct Span {
    uint64_t offset;
    uint64_t length;
  };
  static RecordData Ranges(std::shared_ptr<SourceFile> file, const std::vector<Span>& spans);

  uint64_t length() const { return owned_ ? buffer_.size() : length_; }
  bool owned() const { return owned_; }
  // Whether the bytes are several ranges (offset() is then the first's).
  bool pieced() const { return !pieces_.empty(); }
  // The file a range lies in (nullptr for owned bytes), and where.
  const std::shared_ptr<SourceFile>& file() const { return file_; }
  uint64_t offset() const { return offset_; }

  // Copies up to n bytes of the record from byte `at` on into `out`; returns
  // how many (fewer only at the record's end). Raises FileError when the file
  // cannot be read or is shorter than the range.
  size_t Read(uint64_t at, uint8_t* out, size_t n) const;
  // The whole record, for small things (an install script): raises FormatError
  // naming the file when length() > limit.
  std::vector<uint8_t> ReadAll(size_t limit) const;
  // Streams the record into `out` in large blocks. Raises FileError.
  void WriteTo(AtomicFile& out) const;

 private:
  bool owned_ = false;
  std::vector<uint8_t> buffer_;
  std::shared_ptr<SourceFile> file_;
  uint64_t offset_ = 0;
  uint64_t length_ = 0;
  struct Piece {
    uint64_t offset;  // in the file
    uint64_t length;
    uint64_t start;   // in the record
  };
  std::vector<Piece> pieces_;  // when several ranges, in record order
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

// The header fields of an archive, as stored (the reader trusts neither size).
struct BigHeader {
  uint32_t archiveSize = 0;
  int32_t count = 0;
  int32_t headerSize = 0;
};

// Receives an archive's directory as BigArchive::ReadDirectory reads it.
class BigDirectoryVisitor {
 public:
  virtual ~BigDirectoryVisitor() = default;
  // Once, before the entries; the count is already checked against the file.
  virtual void Header(const BigHeader& header) = 0;
  // Each entry in directory order; its data lies inside the file.
  virtual void Entry(int32_t index, const std::string& name, int32_t offset, int32_t size) = 0;
};

// Bytes a directory is read from: a file, or a version of an archive pieced
// together from several files (the install history's).
class BigSource {
 public:
  virtual ~BigSource() = default;
  virtual uint64_t size() const = 0;
  // The name errors give.
  virtual const std::string& path() const = 0;
  // Exactly n bytes from `at` on, which the caller keeps inside size(). Raises
  // Error when they cannot be read.
  virtual void Read(uint64_t at, uint8_t* out, size_t n) const = 0;
};

class BigArchive {
 public:
  // The header and directory of the archive in `file`, with every check of
  // Open, handed to `visitor` entry by entry and kept nowhere: for readers of
  // every entry of many archives (the file table), whose memory must not grow
  // with the number of entries held at once. Raises as Open does.
  static void ReadDirectory(const SourceFile& file, BigDirectoryVisitor& visitor);
  // The same for the bytes of `source`: FormatError names source.path().
  static void ReadDirectory(const BigSource& source, BigDirectoryVisitor& visitor);

  // Opens and parses the archive at `path` (a system path in `host`; Save
  // writes it in the same context). Raises FileError when it cannot be read,
  // FormatError "Bad ID" (kind kWrongFormat) when it is not a BIG archive, and
  // FormatError (kBadFormat) naming the fault when the header or directory
  // does not fit the file.
  static std::unique_ptr<BigArchive> Open(const std::string& path, const HostContext& host);
  // The same for a host's own path (the default context: no Wine prefix, no
  // code page).
  static std::unique_ptr<BigArchive> Open(const std::string& path);
  // The same for a file already open; the archive's path and context are the
  // file's.
  static std::unique_ptr<BigArchive> Open(std::shared_ptr<SourceFile> file);

  // An archive with no records that Save will write to `path` (in `host`).
  static std::unique_ptr<BigArchive> Create(const std::string& path, const HostContext& host);

  // Position of the first record whose name equals `name` ignoring ASCII case,
  // or -1. Looked up in an index of the names that Open and AddRecord keep:
  // a record's name may change only to one equal to it ignoring case (as a
  // replace spells it anew). Records put into `records` directly are looked
  // up one by one until the next AddRecord takes them into the index.
  int FindRecord(const std::string& name) const;
  // The record at `i`, or nullptr when out of range.
  BigRecord* RecordAt(int i);
  const BigRecord* RecordAt(int i) const;
  int RecordCount() const { return static_cast<int>(records.size()); }
  // Appends; the archive takes the record over. Returns 0.
  int AddRecord(std::unique_ptr<BigRecord> record);
  const std::string& Path() const { return path; }

  // Copies the first min(n, size) bytes of a record's data to `out` and returns
  // how many (record.data.Read(0, out, n)).
  size_t ReadHead(const BigRecord& record, uint8_t* out, size_t n) const;
  // The file this archive was opened from or last saved to; nullptr for a new
  // archive not saved yet.
  const std::shared_ptr<SourceFile>& Source() const { return source_; }

  // Rewrites the archive at its path. True when the new file is in place (the
  // records that were ranges are then ranges of the new file); false otherwise,
  // with the old file untouched and LastError() / LastFailure() telling why.
  // `replacer` puts the complete new file in place (the install history's
  // transaction records it first).
  bool Save(FileReplacer& replacer = ReplaceDirectly());
  // Writes the ".bh" header index beside the archive, atomically too.
  // `indexPath`: where, when not HeaderIndexPath(path) (the install writes
  // each file of its plan by the plan's one path for it).
  bool SaveHeaderIndex(FileReplacer& replacer = ReplaceDirectly(), const std::string& indexPath = "");
  const std::string& LastError() const { return lastError_; }
  // The error behind LastError(), with its kind, path and cause.
  const std::optional<Error>& LastFailure() const { return lastFailure_; }

  // The header index path: `path` with its file extension replaced by ".bh".
  static std::string HeaderIndexPath(const std::string& archivePath);

  // The largest archive the format's signed 32-bit offsets and sizes address
  // (2 GiB less a byte): Save refuses to write a larger one.
  static constexpr uint64_t kMaxSize = 0x7fffffff;
  // The size of the file Save would write for the records as they are now.
  uint64_t SavedSize() const;
  // Why an archive that Save would make `size` bytes long cannot be written:
  // both sizes, in the words of Save's own refusal.
  static std::string TooLargeReason(uint64_t size);

  std::string path;
  int32_t headerSize = 0;
  std::vector<std::unique_ptr<BigRecord>> records;
  uint32_t archiveSize = 0;

 private:
  BigArchive() = default;
  void Parse();
  void Fail(const Error& e);
  // Takes the records not in the index yet into it.
  void IndexRecords();
  NameIndex index_;
  size_t indexed_ = 0;  // records[0, indexed_) are in index_
  std::shared_ptr<SourceFile> source_;
  HostContext host_;
  std::string lastError_;
  std::optional<Error> lastFailure_;
};

}  // namespace zorbin
