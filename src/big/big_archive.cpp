// EA BIG archive, as read and as written.
//
//   offset  width  order   field
//        0      4          "BIGF"
//        4      4  LE      archive size (length of the file; stored, not trusted)
//        8      4  BE s32  entry count N (a negative count is a damaged archive)
//       12      4  BE s32  header size (offset of the first data byte; stored, not trusted)
//       16      …          directory: N entries, back to back:
//                            0  4  BE s32  data offset from the start of the file
//                            4  4  BE s32  data size
//                            8  …          name, non-zero bytes ended by one zero byte
//   (written) hs-8  8      "L253" and four zero bytes, the end-of-directory block
//   (written)   hs  …      the entries' data back to back in directory order
//
// The reader locates each entry's data by its offset alone, so it accepts data in
// any order, with gaps or overlaps; it does insist that every directory entry,
// name and data area lies inside the file. The writer packs the data without gaps
// and computes every offset afresh: big_layout.h lays out the header, directory
// and end-of-directory block of a new file, and holds the formats' constants.
//
// Header index ".bh", written beside an archive, never read:
//        0      4          "BINF"
//        4      4  LE      16 + 8 N (length of the file)
//        8      4  BE      N
//       12      4  BE      16 + 8 N
//   16+8i       4  BE      offset of entry i, then 4 BE its size
#include "big/big_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "big/big_layout.h"
#include "big/byte_order.h"
#include "platform/atomic_file.h"
#include "text/ascii_case.h"
#include "platform/error.h"

namespace zorbin {
namespace {

using big_layout::kFixedHeader;
using big_layout::kMinEntry;
// Far beyond any path the game uses; it bounds what a damaged directory can
// make Open allocate.
constexpr size_t kMaxName = 64 << 10;

}  // namespace

void BigRecord::SetData(std::vector<uint8_t> bytes) {
  size = static_cast<int32_t>(bytes.size());
  data = RecordData::Owned(std::move(bytes));
}

std::unique_ptr<BigArchive> BigArchive::Create(const std::string& path, const HostContext& host) {
  std::unique_ptr<BigArchive> archive(new BigArchive());
  archive->path = path;
  archive->host_ = host;
  return archive;
}

std::unique_ptr<BigArchive> BigArchive::Open(const std::string& path, const HostContext& host) {
  return Open(SourceFile::Open(path, host));
}

std::unique_ptr<BigArchive> BigArchive::Open(const std::string& path) { return Open(path, HostContext{}); }

std::unique_ptr<BigArchive> BigArchive::Open(std::shared_ptr<SourceFile> file) {
  std::unique_ptr<BigArchive> archive(new BigArchive());
  archive->path = file->path();
  archive->host_ = file->host();
  archive->source_ = std::move(file);
  archive->Parse();
  return archive;
}

namespace {

// A file as a BigSource.
class FileSource : public BigSource {
 public:
  explicit FileSource(const SourceFile& file) : file_(file) {}
  uint64_t size() const override { return file_.size(); }
  const std::string& path() const override { return file_.path(); }
  void Read(uint64_t at, uint8_t* out, size_t n) const override {
    if (file_.ReadAt(at, out, n) != n) throw FileError(file_.path(), "cannot read: the file is shorter than it was");
  }

 private:
  const SourceFile& file_;
};

// Reads bytes front to back through a buffer of bounded size, so that parsing
// a directory costs the same memory whatever the file's size.
class BlockReader {
 public:
  static constexpr size_t kBlock = 64 << 10;
  BlockReader(const BigSource& file, uint64_t pos) : file_(file), pos_(pos) {}

  uint64_t position() const { return pos_ - static_cast<uint64_t>(end_ - next_); }
  // Bytes of the file from the read position on.
  uint64_t remaining() const { return file_.size() - position(); }

  // n bytes; the caller has checked that remaining() >= n.
  void Take(uint8_t* out, size_t n) {
    while (n > 0) {
      if (next_ == end_) Fill();
      const size_t k = std::min(n, static_cast<size_t>(end_ - next_));
      std::memcpy(out, next_, k);
      next_ += k;
      out += k;
      n -= k;
    }
  }
  // The bytes up to the next zero byte, which is stepped over; false when the
  // file ends first or the name would be longer than `limit`.
  bool TakeName(std::string& name, size_t limit) {
    name.clear();
    for (;;) {
      if (name.size() > limit) return false;
      if (next_ == end_) {
        if (pos_ >= file_.size()) return false;
        Fill();
      }
      const void* zero = std::memchr(next_, 0, static_cast<size_t>(end_ - next_));
      const uint8_t* stop = zero != nullptr ? static_cast<const uint8_t*>(zero) : end_;
      name.append(reinterpret_cast<const char*>(next_), static_cast<size_t>(stop - next_));
      next_ = stop;
      if (zero != nullptr) {
        ++next_;
        return true;
      }
    }
  }

 private:
  void Fill() {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, file_.size() - pos_));
    if (buffer_.empty()) buffer_.resize(kBlock);
    file_.Read(pos_, buffer_.data(), want);
    pos_ += want;
    next_ = buffer_.data();
    end_ = next_ + want;
  }
  const BigSource& file_;
  uint64_t pos_;  // of the byte after the buffer's
  std::vector<uint8_t> buffer_;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace

void BigArchive::ReadDirectory(const SourceFile& file, BigDirectoryVisitor& visitor) {
  ReadDirectory(FileSource(file), visitor);
}

void BigArchive::ReadDirectory(const BigSource& file, BigDirectoryVisitor& visitor) {
  const std::string& path = file.path();
  const uint64_t n = file.size();
  // One read for the header and the start of the directory (where a read
  // is a round trip through a server, each one counts).
  BlockReader in(file, 0);
  uint8_t p[kFixedHeader];
  const size_t got = static_cast<size_t>(std::min<uint64_t>(n, kFixedHeader));
  in.Take(p, got);
  if (got < 4 || std::memcmp(p, big_layout::kMagic, 4) != 0)
    throw FormatError(path, "Bad ID", ErrorKind::kWrongFormat);
  if (got < kFixedHeader)
    throw FormatError(path, "not a complete BIG archive: the file ends inside its header (" +
                                std::to_string(n) + " bytes)");
  BigHeader header;
  header.archiveSize = LoadLE32(p + 4);
  const uint32_t rawCount = LoadBE32(p + 8);
  header.headerSize = static_cast<int32_t>(LoadBE32(p + 12));
  // Read as empty, such an archive would lose every entry the file holds the
  // moment it is written back, and its entries would be missing from the table.
  if (rawCount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    throw FormatError(path, "damaged BIG archive: its header gives a negative entry count (" +
                                std::to_string(rawCount) + ")");
  header.count = static_cast<int32_t>(rawCount);
  // Every entry takes at least 9 bytes, so the file bounds the count before any
  // allocation is sized by it.
  if (static_cast<uint64_t>(header.count) > (n - kFixedHeader) / kMinEntry)
    throw FormatError(path, "damaged BIG archive: its directory of " + std::to_string(header.count) +
                                " entries does not fit in the file (" + std::to_string(n) +
                                " bytes)");
  visitor.Header(header);
  std::string name;
  for (int32_t i = 0; i < header.count; ++i) {
    // Only a fault needs this text; building it for every entry costs more
    // than the rest of the loop.
    auto where = [i] { return "damaged BIG archive: entry " + std::to_string(i) + " of the directory"; };
    if (in.remaining() < 8) throw FormatError(path, where() + " is cut off by the end of the file");
    uint8_t fields[8];
    in.Take(fields, sizeof fields);
    int32_t offset = static_cast<int32_t>(LoadBE32(fields));
    int32_t size = static_cast<int32_t>(LoadBE32(fields + 4));
    if (!in.TakeName(name, kMaxName))
      throw FormatError(path, where() + (name.size() > kMaxName
                                             ? " has a name longer than " + std::to_string(kMaxName) + " bytes"
                                             : std::string(" has a name cut off by the end of the file")));
    if (offset < 0 || size < 0 || static_cast<uint64_t>(offset) > n ||
        static_cast<uint64_t>(size) > n - static_cast<uint64_t>(offset))
      throw FormatError(path, where() + " (\"" + name + "\") has data outside the file: " +
                                  std::to_string(size) + " bytes at offset " +
                                  std::to_string(offset) + " of " + std::to_string(n));
    visitor.Entry(i, name, offset, size);
  }
}

void BigArchive::Parse() {
  struct Collect : BigDirectoryVisitor {
    BigArchive& archive;
    explicit Collect(BigArchive& a) : archive(a) {}
    void Header(const BigHeader& h) override {
      archive.archiveSize = h.archiveSize;
      archive.headerSize = h.headerSize;
      archive.records.reserve(static_cast<size_t>(h.count));
    }
    void Entry(int32_t index, const std::string& name, int32_t offset, int32_t size) override {
      auto record = std::make_unique<BigRecord>();
      record->name = name;
      record->offset = offset;
      record->size = size;
      record->index = index;
      record->data = RecordData::Range(archive.source_, static_cast<uint64_t>(offset),
                                       static_cast<uint64_t>(size));
      archive.records.push_back(std::move(record));
    }
  } collect(*this);
  ReadDirectory(*source_, collect);
  IndexRecords();
}

size_t BigArchive::ReadHead(const BigRecord& record, uint8_t* out, size_t n) const {
  return record.data.Read(0, out, n);
}

int BigArchive::FindRecord(const std::string& name) const {
  if (indexed_ == records.size())
    return index_.Find(name, [this](int i) -> std::string_view { return records[static_cast<size_t>(i)]->name; });
  for (size_t i = 0; i < records.size(); ++i) {
    if (EqualIgnoringAsciiCase(records[i]->name, name)) return static_cast<int>(i);
  }
  return -1;
}

void BigArchive::IndexRecords() {
  if (indexed_ > records.size()) {
    index_.Clear();
    indexed_ = 0;
  }
  const auto nameAt = [this](int i) -> std::string_view { return records[static_cast<size_t>(i)]->name; };
  for (; indexed_ < records.size(); ++indexed_)
    index_.Add(records[indexed_]->name, static_cast<int>(indexed_), nameAt);
}

BigRecord* BigArchive::RecordAt(int i) {
  return (i < 0 || i >= RecordCount()) ? nullptr : records[static_cast<size_t>(i)].get();
}

const BigRecord* BigArchive::RecordAt(int i) const {
  return (i < 0 || i >= RecordCount()) ? nullptr : records[static_cast<size_t>(i)].get();
}

int BigArchive::AddRecord(std::unique_ptr<BigRecord> record) {
  records.push_back(std::move(record));
  IndexRecords();
  return 0;
}

std::string BigArchive::HeaderIndexPath(const std::string& archivePath) {
  size_t nameStart = archivePath.find_last_of("\\/");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = archivePath.rfind('.');
  std::string stem =
      (dot != std::string::npos && dot >= nameStart) ? archivePath.substr(0, dot) : archivePath;
  return stem + ".bh";
}

uint64_t BigArchive::SavedSize() const {
  uint64_t nameBytes = 0, data = 0;
  for (const auto& r : records) {
    nameBytes += r->name.size();
    data += r->data.length();
  }
  return big_layout::HeadSize(records.size(), nameBytes) + data;
}

std::string BigArchive::TooLargeReason(uint64_t size) {
  return "the archive would be " + std::to_string(size) + " bytes, past the " + std::to_string(kMaxSize) +
         " bytes (2 GiB) a BIG archive can address";
}

namespace {

using Records = std::vector<std::unique_ptr<BigRecord>>;

// The records' layout, laid out before the first byte goes out. Raises
// FormatError naming `path` when a record's size is not that of its data or
// the archive would be too large.
big_layout::Archive LayOut(const std::string& path, const Records& records) {
  std::vector<big_layout::Entry> entries;
  entries.reserve(records.size());
  for (const auto& r : records) {
    if (r->size < 0 || static_cast<size_t>(r->size) != r->data.length()) {
      throw FormatError(path, "entry \"" + r->name + "\" holds " + std::to_string(r->data.length()) +
                                  " bytes but claims " + std::to_string(r->size));
    }
    entries.push_back({r->name, static_cast<uint64_t>(r->size)});
  }
  return big_layout::LayOut(entries, path);
}

// Every record's data in order. Ranges that lie back to back in one file go
// out as one copy.
void WriteRecordData(const Records& records, AtomicFile& out) {
  const RecordData* run = nullptr;
  uint64_t runLength = 0;
  auto flushRun = [&] {
    if (run != nullptr) out.CopyFrom(*run->file(), run->offset(), runLength);
    run = nullptr;
  };
  for (const auto& r : records) {
    const RecordData& d = r->data;
    if (d.owned() || d.pieced() || d.length() == 0) {
      flushRun();
      d.WriteTo(out);
    } else if (run != nullptr && run->file() == d.file() && run->offset() + runLength == d.offset()) {
      runLength += d.length();
    } else {
      flushRun();
      run = &d;
      runLength = d.length();
    }
  }
  flushRun();
}

// Writes the new file beside `path` and renames it into place; returns the
// new file, opened. `own` is the archive's own file when the system cannot
// replace a file that is open (Windows): it is closed for the rename, and
// reopened should the rename fail, so that every record that is a range of it
// (they share the one SourceFile) reads again. Raises Error with the old file
// in place.
std::shared_ptr<SourceFile> WriteAndReplace(const std::string& path, const HostContext& host,
                                            const big_layout::Archive& layout, const Records& records, SourceFile* own,
                                            FileReplacer& replacer) {
  AtomicFile out(path, host);
  replacer.Opened(out);
  out.Write(layout.head.data(), layout.head.size());
  WriteRecordData(records, out);
  out.Flush();
  // Opened before the rename, this handle follows the file to its new name:
  // nothing has to be opened after the archive is in place, so an archive
  // that was written is never reported as failed.
  std::shared_ptr<SourceFile> fresh = SourceFile::OpenAs(out.temp_path(), path, host);
  if (own != nullptr) own->Close();
  try {
    replacer.Replace(out);
  } catch (...) {
    fresh.reset();
    if (own != nullptr) {
      // The old file is still in place. Should it not open again, its
      // records read as closed and a later Save refuses them.
      try {
        own->Reopen();
      } catch (const Error&) {
      }
    }
    throw;
  }
  return fresh;
}

}  // namespace

bool BigArchive::Save(FileReplacer& replacer) {
  lastError_.clear();
  lastFailure_.reset();
  big_layout::Archive layout;
  std::shared_ptr<SourceFile> fresh;
  try {
    layout = LayOut(path, records);
    const bool releaseOwn = OpenFileBlocksReplace() && source_ != nullptr && source_->is_open();
    fresh = WriteAndReplace(path, host_, layout, records, releaseOwn ? source_.get() : nullptr, replacer);
  } catch (const Error& e) {
    Fail(e);
    return false;
  } catch (const std::bad_alloc&) {
    Fail(FileError(path, "out of memory while writing"));
    return false;
  }

  // The new file is in place: the archive now describes it.
  headerSize = static_cast<int32_t>(layout.head.size());
  archiveSize = static_cast<uint32_t>(layout.archiveSize);
  for (size_t i = 0; i < records.size(); ++i) {
    BigRecord& r = *records[i];
    r.offset = static_cast<int32_t>(layout.offsets[i]);
    // Every range was written at its record's new offset, whichever file it
    // lay in before.
    if (!r.data.owned())
      r.data = RecordData::Range(fresh, static_cast<uint64_t>(r.offset), static_cast<uint64_t>(r.size));
  }
  source_ = std::move(fresh);
  return true;
}

void BigArchive::Fail(const Error& e) {
  lastError_ = e.what();
  lastFailure_ = e;
}

bool BigArchive::SaveHeaderIndex(FileReplacer& replacer, const std::string& indexPath) {
  const std::string target = indexPath.empty() ? HeaderIndexPath(path) : indexPath;
  lastError_.clear();
  lastFailure_.reset();
  try {
    std::vector<big_layout::IndexEntry> entries;
    entries.reserve(records.size());
    for (const auto& r : records) entries.push_back({static_cast<uint32_t>(r->offset), static_cast<uint32_t>(r->size)});
    const std::vector<uint8_t> out = big_layout::HeaderIndex(entries);
    AtomicFile file(target, host_);
    file.Write(out.data(), out.size());
    replacer.Replace(file);
  } catch (const Error& e) {
    Fail(e);
    return false;
  } catch (const std::bad_alloc&) {
    Fail(FileError(target, "out of memory while writing"));
    return false;
  }
  return true;
}

}  // namespace zorbin
