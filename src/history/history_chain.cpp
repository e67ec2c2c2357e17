/*
 * Describes a version of a game file as a list of extents, each a range of an open file or of a
 * memory buffer, so older versions can be sliced, read, hashed, compared and written out without
 * first being copied whole. HistorySources opens the game's files and the restore archives on
 * first use and keeps them for later calls. Archive versions are read back into directories whose
 * entries carry their own extents, and comparing two directories by position tells which entries
 * an install replaced. Extents only point at their bytes, so the files and buffers behind them
 * must outlive every PiecedFile and ChainEntry built from them.
 */
#include "history/history_chain.h"

#include <algorithm>
#include <cstring>

#include "big/big_layout.h"
#include "history/restore_records.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

// Hash and SameAs read files in blocks of at most 1 MiB, so memory use stays bounded however large
// the archive is.
constexpr size_t kBlock = 1 << 20;

}  // namespace

// Keeps starts_ parallel to extents_ and strictly increasing, which the binary search in SliceInto
// relies on; that is why an empty extent is dropped.
void PiecedFile::Append(const Extent& e) {
  if (e.length == 0) return;
  if (!extents_.empty()) {
    Extent& last = extents_.back();
    // Two extents join when the second begins exactly where the first ends in the same source:
    // offset 100, length 20, then offset 120, length 5 of one file become offset 100, length 25.
    // starts_ stays as it is, since the joined extent begins where it did.
    const bool joins = e.file != nullptr ? last.file == e.file && last.offset + last.length == e.offset
                                         : last.file == nullptr && last.bytes + last.length == e.bytes;
    if (joins) {
      last.length += e.length;
      size_ += e.length;
      return;
    }
  }
  extents_.push_back(e);
  starts_.push_back(size_);
  size_ += e.length;
}

void PiecedFile::AppendAll(const std::vector<Extent>& extents) {
  for (const Extent& e : extents) Append(e);
}

std::vector<Extent> PiecedFile::Slice(uint64_t at, uint64_t n) const {
  std::vector<Extent> out;
  SliceInto(at, n, out);
  return out;
}

// Appends to `out` the extents covering n bytes from `at`. `hint` carries the extent index from
// one call to the next, so a run of slices in file order mostly skips the search; a stale hint
// costs only that search.
void PiecedFile::SliceInto(uint64_t at, uint64_t n, std::vector<Extent>& out, size_t* hint) const {
  // Testing `at` first keeps size_ - at from wrapping, so huge values are refused too.
  if (at > size_ || n > size_ - at) throw HistoryError("", "a version of a file is shorter than its directory says");
  if (n == 0) return;
  // Without a hint the index starts out of range, which forces the search below.
  size_t i = hint != nullptr ? *hint : extents_.size();
  if (i >= extents_.size() || at < starts_[i] || at - starts_[i] >= extents_[i].length) {
    // Finds the last extent starting at or before `at`: with starts 0, 10, 25 and at 12,
    // upper_bound gives index 2 and the step back gives extent 1, read from its byte 2.
    i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin());
    i = i == 0 ? 0 : i - 1;
  }
  while (n > 0) {
    const Extent& e = extents_[i];
    const uint64_t skip = at - starts_[i];
    const uint64_t take = std::min(n, e.length - skip);
    Extent piece = e;
    if (e.file != nullptr) piece.offset += skip;
    else piece.bytes += skip;
    piece.length = take;
    out.push_back(piece);
    at += take;
    n -= take;
    if (skip + take == e.length) ++i;
  }
  // May be one past the last extent after a slice that reaches the end; the range check above
  // accepts that on the next call.
  if (hint != nullptr) *hint = i;
}

// `at` counts from the start of the extents taken together. It shrinks by each extent skipped and
// is 0 once the first bytes are copied.
void ReadExtents(const std::vector<Extent>& extents, uint64_t at, uint8_t* out, size_t n) {
  for (const Extent& e : extents) {
    if (n == 0) return;
    if (at >= e.length) {
      at -= e.length;
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, e.length - at));
    if (e.file == nullptr) {
      std::memcpy(out, e.bytes + at, take);
    } else if (e.file->ReadAt(e.offset + at, out, take) != take) {
      throw FileError(e.file->path(), "cannot read: the file is shorter than it was");
    }
    out += take;
    n -= take;
    at = 0;
  }
  if (n > 0) throw HistoryError("", "a version of a file is shorter than its directory says");
}

void PiecedFile::Read(uint64_t at, uint8_t* out, size_t n) const { ReadExtents(Slice(at, n), 0, out, n); }

void PiecedFile::WriteTo(AtomicFile& out) const {
  for (const Extent& e : extents_) {
    if (e.file == nullptr) out.Write(e.bytes, static_cast<size_t>(e.length));
    else out.CopyFrom(*e.file, e.offset, e.length);
  }
}

ContentId PiecedFile::Hash() const {
  ContentHasher hasher;
  std::vector<uint8_t> block(kBlock);
  for (const Extent& e : extents_) {
    if (e.file == nullptr) {
      hasher.Update(e.bytes, static_cast<size_t>(e.length));
      continue;
    }
    for (uint64_t done = 0; done < e.length;) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kBlock, e.length - done));
      if (e.file->ReadAt(e.offset + done, block.data(), take) != take)
        throw FileError(e.file->path(), "cannot read: the file is shorter than it was");
      hasher.Update(block.data(), take);
      done += take;
    }
  }
  return hasher.Finish();
}

// Extents of `file` itself that lie at their own place count as equal without being read, and only
// memory extents are compared byte by byte. A moved extent or one of another file gives false
// unread, so false does not prove that the contents differ.
bool PiecedFile::SameAs(const SourceFile& file) const {
  if (size_ != file.size()) return false;
  std::vector<uint8_t> block;
  for (size_t i = 0; i < extents_.size(); ++i) {
    const Extent& e = extents_[i];
    if (e.file == &file) {
      if (e.offset != starts_[i]) return false;
      continue;
    }
    if (e.file != nullptr) return false;
    for (uint64_t done = 0; done < e.length;) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kBlock, e.length - done));
      block.resize(take);
      if (file.ReadAt(starts_[i] + done, block.data(), take) != take ||
          std::memcmp(block.data(), e.bytes + done, take) != 0)
        return false;
      done += take;
    }
  }
  return true;
}

namespace {

// A version of an archive as the BIG reader reads it.
class PiecedSource : public BigSource {
 public:
  // Keeps references only, so the file and the name must outlive it; ReadDirectoryOf uses it as a
  // temporary for one call.
  PiecedSource(const PiecedFile& file, const std::string& name) : file_(file), name_(name) {}
  uint64_t size() const override { return file_.size(); }
  const std::string& path() const override { return name_; }
  void Read(uint64_t at, uint8_t* out, size_t n) const override { file_.Read(at, out, n); }

 private:
  const PiecedFile& file_;
  const std::string& name_;
};

}  // namespace

// Turns the BIG reader's FormatError into a HistoryError naming the archive, with the cause and
// kind kept.
void ReadDirectoryOf(const PiecedFile& file, const std::string& name, BigDirectoryVisitor& visitor) {
  try {
    BigArchive::ReadDirectory(PiecedSource(file, name), visitor);
  } catch (const FormatError& e) {
    throw HistoryError(name, "a version of it in the history is not a sound archive (" + e.cause() + ")", e.kind());
  }
}

std::vector<ChainEntry> DirectoryOf(const PiecedFile& file, const std::string& name) {
  struct Collect : BigDirectoryVisitor {
    const PiecedFile& file;
    std::vector<ChainEntry> entries;
    explicit Collect(const PiecedFile& f) : file(f) {}
    void Header(const BigHeader& h) override { entries.reserve(static_cast<size_t>(h.count)); }
    void Entry(int32_t, const std::string& entryName, int32_t offset, int32_t size) override {
      ChainEntry& e = entries.emplace_back();
      e.name = entryName;
      // A negative offset or size becomes a huge unsigned number here, which the range check
      // behind Slice refuses.
      e.offset = static_cast<uint64_t>(offset);
      e.size = static_cast<uint64_t>(size);
      e.data = file.Slice(e.offset, e.size);
    }
  } collect(file);
  ReadDirectoryOf(file, name, collect);
  return std::move(collect.entries);
}

// Gives the entries new offsets and returns the archive as a fresh head followed by each entry's
// data, back to back in entry order. `memory` owns the head's bytes, so it must live as long as
// the result.
PiecedFile LayOutArchive(std::vector<ChainEntry>& entries, std::deque<std::vector<uint8_t>>& memory,
                         const std::string& name) {
  std::vector<big_layout::Entry> names;
  names.reserve(entries.size());
  for (const ChainEntry& e : entries) names.push_back({e.name, e.size});
  big_layout::Archive layout = big_layout::LayOut(names, name);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].offset = layout.offsets[i];
  const std::vector<uint8_t>& head = memory.emplace_back(std::move(layout.head));
  PiecedFile out;
  out.Append({nullptr, head.data(), 0, head.size()});
  for (const ChainEntry& e : entries) out.AppendAll(e.data);
  return out;
}

// Uses the offsets as they stand, so after a change to the entries LayOutArchive has to run first.
// Offsets and sizes must fit in 32 bits.
std::vector<uint8_t> HeaderIndexOf(const std::vector<ChainEntry>& entries) {
  std::vector<big_layout::IndexEntry> index;
  index.reserve(entries.size());
  for (const ChainEntry& e : entries) index.push_back({static_cast<uint32_t>(e.offset), static_cast<uint32_t>(e.size)});
  return big_layout::HeaderIndex(index);
}

// Spellings that differ only in ASCII case or slash direction share a key: "data/A.big" and
// "data\a.big" are one file.
std::string HistoryFileKey(const std::string& relative) {
  std::string key = FoldAsciiCase(relative);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

HistorySources::HistorySources(std::string gameFolder, const HostContext& host,
                               const std::vector<FoundEntry>& history)
    : game_(std::move(gameFolder)), host_(host), history_(history) {}

const SourceFile& HistorySources::Current(const std::string& relative) {
  // When Open throws, the empty slot stays in the map: the next call tries again, and the closing
  // methods have to check for null.
  std::shared_ptr<SourceFile>& f = current_[HistoryFileKey(relative)];
  if (!f) f = SourceFile::Open(game_ + relative, host_);
  return *f;
}

// `index` is a position in the history list, not an entry's number. The archive opened here is
// shared with RestoreFile.
const BigRecord& HistorySources::RestoreRecord(size_t index, size_t file, history::RestorePart part) {
  std::unique_ptr<BigArchive>& a = restores_[index];
  if (!a) a = BigArchive::Open(history_[index].restorePath, host_);
  const BigRecord* r = history::FindRestoreRecord(*a, file, part);
  if (r == nullptr)
    throw HistoryError(history_[index].restorePath, "lacks \"" + history::RestoreRecordName(file, part) + "\"");
  return *r;
}

const SourceFile& HistorySources::RestoreFile(size_t index) {
  std::unique_ptr<BigArchive>& a = restores_[index];
  if (!a) a = BigArchive::Open(history_[index].restorePath, host_);
  return *a->Source();
}

// The objects stay in the maps after closing, so references handed out earlier still point at live
// objects.
void HistorySources::CloseAll() {
  for (auto& [key, f] : current_) {
    if (f) f->Close();
  }
  for (auto& [index, a] : restores_) {
    if (a && a->Source()) a->Source()->Close();
  }
}

// Does nothing for a file that Current was never asked for.
void HistorySources::Close(const std::string& relative) {
  auto it = current_.find(HistoryFileKey(relative));
  if (it != current_.end() && it->second) it->second->Close();
}

// Each list follows the order of `history`, as pairs of entry position and file position. Entries
// that could not be parsed and files the install never wrote are left out.
std::map<std::string, std::vector<Touch>> TouchesByFile(const std::vector<FoundEntry>& history) {
  std::map<std::string, std::vector<Touch>> touches;
  for (size_t i = 0; i < history.size(); ++i) {
    if (!history[i].entry) continue;
    const std::vector<HistoryFile>& files = history[i].entry->files;
    for (size_t k = 0; k < files.size(); ++k) {
      if (!files[k].written.empty()) touches[HistoryFileKey(files[k].relative)].push_back({i, k});
    }
  }
  return touches;
}

namespace {

// `before` and `after` are directories of one archive before and after an install.
ArchiveChange ChangeBetween(std::shared_ptr<const std::vector<ChainEntry>> before,
                            std::shared_ptr<const std::vector<ChainEntry>> after, const std::string& name) {
  ArchiveChange c;
  c.before = std::move(before);
  c.after = std::move(after);
  // Adds append and replaces keep their place, so positions below countBefore pair up and those
  // from it on are the added entries.
  c.countBefore = c.before->size();
  if (c.after->size() < c.countBefore)
    throw HistoryError(name, "lost entries in an install, which no install does");
  // An entry left alone is, read back through the restore layout, the very
  // same bytes of the newer file; a replaced one lies in the restore data.
  for (size_t p = 0; p < c.countBefore; ++p) {
    const ChainEntry &x = (*c.before)[p], &y = (*c.after)[p];
    // Empty entries need only the same name and size, as they have no data to compare.
    bool same = x.name == y.name && x.size == y.size;
    // Slices of joined extents are joined too, so equal lists are the
    // usual answer; anything else is compared extent by extent.
    if (same && x.size > 0 && x.data != y.data) {
      // Appending again joins touching extents, so two lists that cut the same range differently
      // become equal. No bytes are read: equal content from another source still counts as
      // replaced.
      PiecedFile a, b;
      a.AppendAll(x.data);
      b.AppendAll(y.data);
      same = a.size() == b.size() && a.Slice(0, a.size()) == b.Slice(0, b.size());
    }
    if (!same) c.replaced.push_back(p);
  }
  return c;
}

}  // namespace

ArchiveChange ChangeOf(const PiecedFile& before, const PiecedFile& after, const std::string& name) {
  return ChangeBetween(std::make_shared<const std::vector<ChainEntry>>(DirectoryOf(before, name)),
                       std::make_shared<const std::vector<ChainEntry>>(DirectoryOf(after, name)), name);
}

// Change i lies between versions i and i + 1, where version 0 is before[0] and version k is
// after[k - 1]. Change 0 parses versions 0 and 1; change 1 reuses 1 and parses only 2.
ArchiveChange ChangeAt(FileVersions& v, size_t i, const std::string& name) {
  auto directory = [&](size_t version) {
    std::shared_ptr<const std::vector<ChainEntry>>& d = v.directories[version];
    const std::optional<PiecedFile>& file = version == 0 ? v.before[0] : v.after[version - 1];
    if (d == nullptr) {
      if (!file) throw HistoryError(name, "is missing from a version the history describes");
      d = std::make_shared<const std::vector<ChainEntry>>(DirectoryOf(*file, name));
    }
    return d;
  };
  // The change shares ownership of both directories, so the reset below frees only the cache's
  // hold on the older one.
  ArchiveChange c = ChangeBetween(directory(i), directory(i + 1), name);
  // Changes are asked for in order: version i has served both of its.
  v.directories[i].reset();
  return c;
}

}  // namespace zorbin
