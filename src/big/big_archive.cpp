// EA BIG archive, as read and as written.
//
//   offset  width  order   field
//        0      4          "BIGF"
//        4      4  LE      archive size (length of the file; stored, not trusted)
//        8      4  BE s32  entry count N (negative reads as 0)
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
// and computes every offset afresh.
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

#include "big/byte_order.h"
#include "platform/atomic_file.h"
#include "platform/ascii_case.h"
#include "platform/error.h"

namespace zorbin {
namespace {

constexpr uint8_t kMagic[4] = {'B', 'I', 'G', 'F'};
constexpr uint8_t kIndexMagic[4] = {'B', 'I', 'N', 'F'};
constexpr uint8_t kEndOfDirectory[8] = {'L', '2', '5', '3', 0, 0, 0, 0};
constexpr size_t kFixedHeader = 16;
constexpr size_t kMinEntry = 9;  // offset, size, and the name's zero byte

void AppendBE32(std::string& out, uint32_t v) {
  uint8_t b[4];
  StoreBE32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}
void AppendLE32(std::string& out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

RecordData RecordData::View(const uint8_t* bytes, size_t count) {
  RecordData d;
  d.view_ = bytes;
  d.count_ = count;
  return d;
}

RecordData RecordData::Owned(std::vector<uint8_t> bytes) {
  RecordData d;
  d.owned_ = true;
  d.buffer_ = std::move(bytes);
  return d;
}

void BigRecord::SetData(std::vector<uint8_t> bytes) {
  size = static_cast<int32_t>(bytes.size());
  data = RecordData::Owned(std::move(bytes));
}

std::unique_ptr<BigArchive> BigArchive::Create(const std::string& path) {
  std::unique_ptr<BigArchive> archive(new BigArchive());
  archive->path = path;
  return archive;
}

std::unique_ptr<BigArchive> BigArchive::Open(const std::string& path) {
  std::unique_ptr<BigArchive> archive(new BigArchive());
  archive->path = path;
  archive->file_ = MappedFile::Open(path);
  archive->Parse();
  return archive;
}

void BigArchive::Parse() {
  const uint8_t* p = file_.data();
  const size_t n = file_.size();
  if (n < 4 || std::memcmp(p, kMagic, 4) != 0) throw FormatError(path, "Bad ID");
  if (n < kFixedHeader)
    throw FormatError(path, "not a complete BIG archive: the file ends inside its header (" +
                                std::to_string(n) + " bytes)");
  archiveSize = LoadLE32(p + 4);
  int32_t count = static_cast<int32_t>(LoadBE32(p + 8));
  headerSize = static_cast<int32_t>(LoadBE32(p + 12));
  if (count < 0) count = 0;
  // Every entry takes at least 9 bytes, so the file bounds the count before any
  // allocation is sized by it.
  if (static_cast<uint64_t>(count) > (n - kFixedHeader) / kMinEntry)
    throw FormatError(path, "damaged BIG archive: its directory of " + std::to_string(count) +
                                " entries does not fit in the file (" + std::to_string(n) +
                                " bytes)");
  records.reserve(static_cast<size_t>(count));
  size_t pos = kFixedHeader;
  for (int32_t i = 0; i < count; ++i) {
    // Only a fault needs this text; building it for every entry costs more
    // than the rest of the loop.
    auto where = [i] { return "damaged BIG archive: entry " + std::to_string(i) + " of the directory"; };
    if (n - pos < 8) throw FormatError(path, where() + " is cut off by the end of the file");
    int32_t offset = static_cast<int32_t>(LoadBE32(p + pos));
    int32_t size = static_cast<int32_t>(LoadBE32(p + pos + 4));
    pos += 8;
    const void* zero = std::memchr(p + pos, 0, n - pos);
    if (zero == nullptr) throw FormatError(path, where() + " has a name cut off by the end of the file");
    size_t nameLength = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (p + pos));
    auto record = std::make_unique<BigRecord>();
    record->name.assign(reinterpret_cast<const char*>(p + pos), nameLength);
    pos += nameLength + 1;
    if (offset < 0 || size < 0 || static_cast<uint64_t>(offset) > n ||
        static_cast<uint64_t>(size) > n - static_cast<uint64_t>(offset))
      throw FormatError(path, where() + " (\"" + record->name + "\") has data outside the file: " +
                                  std::to_string(size) + " bytes at offset " +
                                  std::to_string(offset) + " of " + std::to_string(n));
    record->offset = offset;
    record->size = size;
    record->index = i;
    record->data = RecordData::View(p + offset, static_cast<size_t>(size));
    record->data.fileOffset_ = static_cast<uint64_t>(offset);
    records.push_back(std::move(record));
  }
}

size_t BigArchive::ReadHead(const BigRecord& record, uint8_t* out, size_t n) const {
  const RecordData& d = record.data;
  n = std::min(n, d.length());
  if (n == 0) return 0;
  const bool inMapping = !d.owned() && file_.is_open() && d.fileOffset_ + d.length() <= file_.size() &&
                         d.bytes() == file_.data() + d.fileOffset_;
  if (inMapping) return file_.ReadAt(d.fileOffset_, out, n);
  std::memcpy(out, d.bytes(), n);
  return n;
}

int BigArchive::FindRecord(const std::string& name) const {
  for (size_t i = 0; i < records.size(); ++i) {
    if (EqualIgnoringAsciiCase(records[i]->name, name)) return static_cast<int>(i);
  }
  return -1;
}

BigRecord* BigArchive::RecordAt(int i) {
  return (i < 0 || i >= RecordCount()) ? nullptr : records[static_cast<size_t>(i)].get();
}

const BigRecord* BigArchive::RecordAt(int i) const {
  return (i < 0 || i >= RecordCount()) ? nullptr : records[static_cast<size_t>(i)].get();
}

int BigArchive::AddRecord(std::unique_ptr<BigRecord> record) {
  records.push_back(std::move(record));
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

bool BigArchive::Save() {
  lastError_.clear();
  // Lay the header out first: it is small, and every size must be known to fit
  // the format's 32-bit fields before the first byte goes out.
  uint64_t header = kFixedHeader + sizeof kEndOfDirectory;
  uint64_t total = 0;
  for (const auto& r : records) {
    if (r->size < 0 || static_cast<size_t>(r->size) != r->data.length()) {
      lastError_ = path + ": entry \"" + r->name + "\" holds " + std::to_string(r->data.length()) +
                   " bytes but claims " + std::to_string(r->size);
      return false;
    }
    header += r->name.size() + kMinEntry;
    total += static_cast<uint64_t>(r->size);
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (header + total > kMax) {
    lastError_ = path + ": the archive would exceed the 2 GB a BIG archive can address";
    return false;
  }
  std::string head;
  head.reserve(static_cast<size_t>(header));
  head.append(reinterpret_cast<const char*>(kMagic), 4);
  AppendLE32(head, static_cast<uint32_t>(header + total));
  AppendBE32(head, static_cast<uint32_t>(records.size()));
  AppendBE32(head, static_cast<uint32_t>(header));
  std::vector<int32_t> offsets;
  offsets.reserve(records.size());
  uint64_t running = header;
  for (const auto& r : records) {
    offsets.push_back(static_cast<int32_t>(running));
    AppendBE32(head, static_cast<uint32_t>(running));
    AppendBE32(head, static_cast<uint32_t>(r->size));
    head.append(r->name);
    head.push_back('\0');
    running += static_cast<uint64_t>(r->size);
  }
  head.append(reinterpret_cast<const char*>(kEndOfDirectory), sizeof kEndOfDirectory);

  const uintptr_t oldBase = reinterpret_cast<uintptr_t>(file_.data());
  const size_t oldSize = file_.size();
  try {
    AtomicFile out(path);
    out.Write(head.data(), head.size());
    // Views that lie back to back in the old file go out as one copy.
    uint64_t runStart = 0, runLength = 0;
    auto flushRun = [&] {
      if (runLength > 0) out.CopyFrom(file_, runStart, runLength);
      runLength = 0;
    };
    for (const auto& r : records) {
      const RecordData& d = r->data;
      bool inMapping = !d.owned() && file_.is_open() && d.length() > 0 &&
                       d.fileOffset_ + d.length() <= file_.size() &&
                       d.bytes() == file_.data() + d.fileOffset_;
      if (!inMapping) {
        flushRun();
        out.Write(d.bytes(), d.length());
      } else if (runLength > 0 && runStart + runLength == d.fileOffset_) {
        runLength += d.length();
      } else {
        flushRun();
        runStart = d.fileOffset_;
        runLength = d.length();
      }
    }
    flushRun();
    if (MappingBlocksReplace()) file_.Close();
    try {
      out.Commit();
    } catch (...) {
      if (!file_.is_open()) {
        // The old file is still in place; map it again so that the views of
        // entries nobody changed can be served (and saved) once more.
        try {
          file_ = MappedFile::Open(path);
        } catch (const Error&) {
        }
        RebaseViews(oldBase, oldSize);
      }
      throw;
    }
  } catch (const Error& e) {
    lastError_ = e.what();
    return false;
  } catch (const std::bad_alloc&) {
    lastError_ = path + ": out of memory while writing";
    return false;
  }

  headerSize = static_cast<int32_t>(header);
  archiveSize = static_cast<uint32_t>(header + total);
  for (size_t i = 0; i < records.size(); ++i) records[i]->offset = offsets[i];
  // The views must now point into the new file: the old one is gone (or, on
  // POSIX, lingers unnamed only as long as we keep it mapped).
  try {
    MappedFile fresh = MappedFile::Open(path);
    for (auto& r : records) {
      if (r->data.owned()) continue;
      // Every view was written at its record's new offset, whichever file it
      // pointed into before.
      r->data.fileOffset_ = static_cast<uint64_t>(r->offset);
      r->data.view_ = fresh.data() + r->offset;
    }
    file_ = std::move(fresh);
  } catch (const Error& e) {
    if (!file_.is_open()) {
      // Without a mapping the views cannot be served any more.
      RebaseViews(oldBase, oldSize);
      lastError_ = std::string(e.what()) + " (after it was written)";
      return false;
    }
  }
  return true;
}

void BigArchive::RebaseViews(uintptr_t oldBase, size_t oldSize) {
  for (auto& r : records) {
    RecordData& d = r->data;
    if (d.owned() || oldBase == 0 || reinterpret_cast<uintptr_t>(d.view_) != oldBase + d.fileOffset_ ||
        d.fileOffset_ + d.count_ > oldSize)
      continue;
    if (file_.is_open() && d.fileOffset_ + d.count_ <= file_.size()) {
      d.view_ = file_.data() + d.fileOffset_;
    } else {
      // Gone with the old mapping: an empty view no longer matches the
      // record's size, so a later Save refuses it instead of reading freed
      // memory.
      d = RecordData{};
    }
  }
}

bool BigArchive::SaveHeaderIndex() {
  lastError_.clear();
  const uint32_t n = static_cast<uint32_t>(records.size());
  const uint32_t length = 16 + 8 * n;
  std::string out;
  out.reserve(length);
  out.append(reinterpret_cast<const char*>(kIndexMagic), 4);
  AppendLE32(out, length);
  AppendBE32(out, n);
  AppendBE32(out, length);
  for (const auto& r : records) {
    AppendBE32(out, static_cast<uint32_t>(r->offset));
    AppendBE32(out, static_cast<uint32_t>(r->size));
  }
  try {
    WriteFileAtomically(HeaderIndexPath(path), out.data(), out.size());
  } catch (const Error& e) {
    lastError_ = e.what();
    return false;
  } catch (const std::bad_alloc&) {
    lastError_ = HeaderIndexPath(path) + ": out of memory while writing";
    return false;
  }
  return true;
}

}  // namespace zorbin
