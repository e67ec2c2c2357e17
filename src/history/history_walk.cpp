// Walking a file's versions back from the file as it is now, through each
// install's restore data (history_chain.h).
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "big/big_layout.h"

#include "history/history_chain.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

// A restore layout is a few bytes per segment; anything larger is not one.
constexpr size_t kLayoutLimit = 64u << 20;

// A version's directory as the walk needs it, in three allocations however
// many entries it has: every name in one text, every entry's pieces in one
// list. (A directory of ChainEntry costs two allocations per entry, and the
// walk of 200 versions of an archive parses 200 of them.)
struct Directory {
  struct Item {
    size_t nameAt = 0, nameLength = 0;
    uint64_t offset = 0, size = 0;
    size_t first = 0, count = 0;  // in `pieces`
  };
  std::string names;
  std::vector<Item> items;
  std::vector<Extent> pieces;

  std::string_view Name(size_t i) const { return std::string_view(names).substr(items[i].nameAt, items[i].nameLength); }
  // Whether entry i here and entry j of `other` hold the same bytes.
  bool SameData(size_t i, const Directory& other, size_t j) const {
    const Item &x = items[i], &y = other.items[j];
    if (x.size != y.size) return false;
    if (x.size == 0) return true;
    auto span = [](const Directory& d, const Item& e) {
      return std::vector<Extent>(d.pieces.begin() + static_cast<std::ptrdiff_t>(e.first),
                                 d.pieces.begin() + static_cast<std::ptrdiff_t>(e.first + e.count));
    };
    if (x.count == y.count && std::equal(pieces.begin() + static_cast<std::ptrdiff_t>(x.first),
                                         pieces.begin() + static_cast<std::ptrdiff_t>(x.first + x.count),
                                         other.pieces.begin() + static_cast<std::ptrdiff_t>(y.first)))
      return true;
    // Slices of joined extents are joined too, so equal lists are the usual
    // answer; anything else is compared extent by extent, joined.
    PiecedFile a, b;
    a.AppendAll(span(*this, x));
    b.AppendAll(span(other, y));
    return a.Slice(0, a.size()) == b.Slice(0, b.size());
  }
};

// A version's extents laid flat, for slicing out its entries: each is looked
// for from where the one before it ended (a directory lists its entries in
// the order of their data, as a rule), not searched for in the whole list.
class Flat {
 public:
  explicit Flat(const PiecedFile& file) : extents_(file.Slice(0, file.size())), size_(file.size()) {
    starts_.reserve(extents_.size());
    uint64_t at = 0;
    for (const Extent& e : extents_) {
      starts_.push_back(at);
      at += e.length;
    }
  }

  // As PiecedFile::SliceInto.
  void SliceInto(uint64_t at, uint64_t n, std::vector<Extent>& out) {
    if (at > size_ || n > size_ - at) throw HistoryError("", "a version of a file is shorter than its directory says");
    if (n == 0) return;
    size_t i = hint_;
    if (i >= extents_.size() || at < starts_[i] || at - starts_[i] >= extents_[i].length) {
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
    hint_ = i;
  }

 private:
  std::vector<Extent> extents_;
  std::vector<uint64_t> starts_;
  uint64_t size_ = 0;
  size_t hint_ = 0;
};

// Into `d` (emptied first, its room kept: the walk parses one directory per
// version into the same two).
void ParseDirectoryInto(const PiecedFile& file, const std::string& name, Directory& d) {
  struct Collect : BigDirectoryVisitor {
    Flat flat;
    Directory& d;
    Collect(const PiecedFile& f, Directory& out) : flat(f), d(out) {}
    void Header(const BigHeader& h) override {
      d.items.reserve(static_cast<size_t>(h.count));
      d.pieces.reserve(static_cast<size_t>(h.count));
    }
    void Entry(int32_t, const std::string& entryName, int32_t offset, int32_t size) override {
      Directory::Item& e = d.items.emplace_back();
      e.nameAt = d.names.size();
      e.nameLength = entryName.size();
      d.names += entryName;
      e.offset = static_cast<uint64_t>(offset);
      e.size = static_cast<uint64_t>(size);
      e.first = d.pieces.size();
      flat.SliceInto(e.offset, e.size, d.pieces);
      e.count = d.pieces.size() - e.first;
    }
  };
  d.names.clear();
  d.items.clear();
  d.pieces.clear();
  Collect collect(file, d);
  ReadDirectoryOf(file, name, collect);
}

Directory ParseDirectory(const PiecedFile& file, const std::string& name) {
  Directory d;
  ParseDirectoryInto(file, name, d);
  return d;
}

// Bytes [offset, offset + length) of entry p of `d`, appended to `out`: the
// same extents as slicing them out of the file the directory was read from.
void AppendEntryPart(PiecedFile& out, const Directory& d, size_t p, uint64_t offset, uint64_t length) {
  const Directory::Item& e = d.items[p];
  for (size_t k = e.first; k < e.first + e.count && length > 0; ++k) {
    const Extent& x = d.pieces[k];
    if (offset >= x.length) {
      offset -= x.length;
      continue;
    }
    Extent piece = x;
    const uint64_t take = std::min(length, x.length - offset);
    if (x.file != nullptr) piece.offset += offset;
    else piece.bytes += offset;
    piece.length = take;
    out.Append(piece);
    length -= take;
    offset = 0;
  }
}

// What an install did, from the directories before and after it (the rule of
// ChangeOf, history_chain.cpp).
ArchiveEdit EditBetween(const Directory& before, const Directory& after, const std::string& name) {
  ArchiveEdit e;
  e.countBefore = before.items.size();
  e.countAfter = after.items.size();
  if (e.countAfter < e.countBefore) throw HistoryError(name, "lost entries in an install, which no install does");
  for (size_t p = 0; p < e.countBefore; ++p) {
    if (before.Name(p) != after.Name(p) || !before.SameData(p, after, p)) {
      e.replaced.push_back(p);
      e.names.emplace_back(after.Name(p));
    }
  }
  for (size_t p = e.countBefore; p < e.countAfter; ++p) e.names.emplace_back(after.Name(p));
  return e;
}

// The file before touch `t` from the file after it (`exists`: there was one;
// `now`: its bytes, needed only when `entries`, its directory, was not parsed
// already: it is parsed here if needed), through the touch's restore data.
std::optional<PiecedFile> StepBack(HistorySources& sources, const Touch& t, bool exists, const PiecedFile* now,
                                   const Directory* entries) {
  const HistoryFile& f = sources.history()[t.entry].entry->files[t.file];
  const std::string& name = sources.history()[t.entry].journalPath;
  if (!f.before) return std::nullopt;
  if (f.keep == HistoryKeep::kWhole) {
    const BigRecord& whole = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kWhole);
    PiecedFile old;
    old.Append({&sources.RestoreFile(t.entry), nullptr, static_cast<uint64_t>(whole.offset), whole.data.length()});
    return old;
  }
  if (f.keep != HistoryKeep::kPieces) throw HistoryError(name, "it keeps nothing of \"" + f.relative + "\"");
  if (!exists) throw HistoryError(sources.game() + f.relative, "is missing, so its history cannot be read back");
  const std::vector<uint8_t> layoutBytes =
      sources.RestoreRecord(t.entry, t.file, history::RestorePart::kLayout).data.ReadAll(kLayoutLimit);
  const RestoreLayout layout = ParseLayout(layoutBytes.data(), layoutBytes.size(), name);
  const BigRecord& kept = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kBytes);
  Directory parsed;
  if (entries == nullptr) {
    parsed = ParseDirectory(*now, sources.game() + f.relative);
    entries = &parsed;
  }
  const SourceFile& restore = sources.RestoreFile(t.entry);
  PiecedFile old;
  uint64_t consumed = 0;
  for (const RestoreSegment& s : layout.segments) {
    if (!s.fromEntry) {
      if (s.length > kept.data.length() - consumed)
        throw HistoryError(name, "its kept bytes are shorter than its layout says");
      old.Append({&restore, nullptr, static_cast<uint64_t>(kept.offset) + consumed, s.length});
      consumed += s.length;
      continue;
    }
    const std::vector<Directory::Item>& items = entries->items;
    if (s.position >= items.size() || s.offset > items[s.position].size ||
        s.length > items[s.position].size - s.offset)
      throw HistoryError(sources.game() + f.relative,
                         "no longer holds entry " + std::to_string(s.position) + " as the history describes it");
    AppendEntryPart(old, *entries, s.position, s.offset, s.length);
  }
  if (old.size() != f.before->length)
    throw HistoryError(name, "its restore data does not give \"" + f.relative + "\" its old length");
  return old;
}

// Big-endian and little-endian numbers of a directory.
uint32_t LoadBE32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Names longer than this send a directory the long way (StepBack), which
// reads whatever the archive reader reads.
constexpr size_t kQuickName = 4096;

// Joins `e` onto the last of `pieces` from `first` on, as PiecedFile::Append
// joins extents.
void AppendJoined(std::vector<Extent>& pieces, size_t first, const Extent& e) {
  if (e.length == 0) return;
  if (pieces.size() > first) {
    Extent& last = pieces.back();
    const bool joins = e.file != nullptr ? last.file == e.file && last.offset + last.length == e.offset
                                         : last.file == nullptr && last.bytes + last.length == e.bytes;
    if (joins) {
      last.length += e.length;
      return;
    }
  }
  pieces.push_back(e);
}

// StepBack through a touch kept as pieces, followed by the parse of the
// version before, in one go: from the directory `after` straight to the
// directory of the version before (into `before`), without laying that version
// out. Most entries lie in one segment of the layout that is all of an entry
// of `after`, and the directory in the first segment, which the layout keeps:
// anything else, and any fault, is left to the long way (false), which reads
// the same and words the fault. What it finds is what the long way finds: the
// same entries, each as the same extents.
bool QuickStepBack(HistorySources& sources, const Touch& t, const Directory& after, Directory& before) {
  try {
    const HistoryFile& f = sources.history()[t.entry].entry->files[t.file];
    const std::string& name = sources.history()[t.entry].journalPath;
    const std::vector<uint8_t> layoutBytes =
        sources.RestoreRecord(t.entry, t.file, history::RestorePart::kLayout).data.ReadAll(kLayoutLimit);
    const RestoreLayout layout = ParseLayout(layoutBytes.data(), layoutBytes.size(), name);
    const BigRecord& kept = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kBytes);
    const SourceFile& restore = sources.RestoreFile(t.entry);
    if (layout.oldLength != f.before->length || layout.segments.empty() || layout.segments[0].fromEntry) return false;
    // Where each segment starts in the old file, and where a kept one's bytes
    // are in the restore data; checked as StepBack checks them.
    const size_t segments = layout.segments.size();
    std::vector<uint64_t> starts(segments), keptAt(segments);
    uint64_t at = 0, consumed = 0;
    for (size_t k = 0; k < segments; ++k) {
      const RestoreSegment& s = layout.segments[k];
      starts[k] = at;
      at += s.length;
      if (!s.fromEntry) {
        if (s.length > kept.data.length() - consumed) return false;
        keptAt[k] = static_cast<uint64_t>(kept.offset) + consumed;
        consumed += s.length;
        continue;
      }
      if (s.position >= after.items.size() || s.offset > after.items[s.position].size ||
          s.length > after.items[s.position].size - s.offset)
        return false;
    }
    // The directory, read from the first segment alone.
    const uint64_t n = layout.oldLength;
    const uint64_t head = layout.segments[0].length;
    std::string& raw = before.names;
    raw.clear();
    auto have = [&](uint64_t upto) {
      if (upto <= raw.size()) return true;
      if (upto > head) return false;
      const size_t from = raw.size();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(head, std::max<uint64_t>(upto, 2 * from)));
      raw.resize(want);
      return restore.ReadAt(keptAt[0] + from, reinterpret_cast<uint8_t*>(raw.data()) + from, want - from) ==
             want - from;
    };
    if (n < big_layout::kFixedHeader || !have(std::min<uint64_t>(head, 64 << 10)) ||
        !have(big_layout::kFixedHeader) || std::memcmp(raw.data(), big_layout::kMagic, 4) != 0)
      return false;
    const uint32_t count = LoadBE32(raw.data() + 8);
    if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        count > (n - big_layout::kFixedHeader) / big_layout::kMinEntry)
      return false;
    // The header's size is where the directory ends in an archive of the
    // usual make: read that far at once.
    (void)have(std::min<uint64_t>(head, LoadBE32(raw.data() + 12)));
    before.items.clear();
    before.pieces.clear();
    before.items.reserve(count);
    before.pieces.reserve(count);
    size_t pos = big_layout::kFixedHeader;
    size_t segment = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (!have(pos + 8)) return false;
      const int32_t offset = static_cast<int32_t>(LoadBE32(raw.data() + pos));
      const int32_t size = static_cast<int32_t>(LoadBE32(raw.data() + pos + 4));
      pos += 8;
      size_t length = 0;
      for (;;) {
        const void* zero = std::memchr(raw.data() + pos + length, 0, raw.size() - pos - length);
        if (zero != nullptr) {
          length = static_cast<size_t>(static_cast<const char*>(zero) - (raw.data() + pos));
          break;
        }
        length = raw.size() - pos;
        if (length > kQuickName || !have(raw.size() + 1)) return false;
      }
      if (length > kQuickName || offset < 0 || size < 0 || static_cast<uint64_t>(offset) > n ||
          static_cast<uint64_t>(size) > n - static_cast<uint64_t>(offset))
        return false;
      Directory::Item& e = before.items.emplace_back();
      e.nameAt = pos;
      e.nameLength = length;
      e.offset = static_cast<uint64_t>(offset);
      e.size = static_cast<uint64_t>(size);
      e.first = before.pieces.size();
      pos += length + 1;
      if (e.size > 0) {
        // The segment the entry starts in: the last entry's, or one of the
        // next two (after the padding between them), as a rule.
        size_t k = segment + 1;
        while (k < segments && k <= segment + 2 && starts[k] + layout.segments[k].length <= e.offset) ++k;
        if (k < segments && k <= segment + 2 && starts[k] <= e.offset) segment = k;
        else if (!(starts[segment] <= e.offset && e.offset - starts[segment] < layout.segments[segment].length))
          segment = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), e.offset) - starts.begin()) - 1;
        const RestoreSegment& s = layout.segments[segment];
        const Directory::Item* whole = s.fromEntry ? &after.items[s.position] : nullptr;
        if (whole != nullptr && starts[segment] == e.offset && s.length == e.size && s.offset == 0 &&
            whole->size == e.size) {
          for (size_t q = whole->first; q < whole->first + whole->count; ++q) before.pieces.push_back(after.pieces[q]);
        } else {
          // Across segments, or part of one: each piece as the laid-out file would slice it.
          uint64_t from = e.offset, left = e.size;
          for (size_t j = segment; left > 0; ++j) {
            const RestoreSegment& x = layout.segments[j];
            const uint64_t skip = from - starts[j];
            const uint64_t take = std::min(left, x.length - skip);
            if (!x.fromEntry) {
              AppendJoined(before.pieces, e.first, {&restore, nullptr, keptAt[j] + skip, take});
            } else {
              const Directory::Item& y = after.items[x.position];
              uint64_t into = x.offset + skip, want = take;
              for (size_t q = y.first; q < y.first + y.count && want > 0; ++q) {
                const Extent& piece = after.pieces[q];
                if (into >= piece.length) {
                  into -= piece.length;
                  continue;
                }
                Extent part = piece;
                const uint64_t len = std::min(want, piece.length - into);
                if (part.file != nullptr) part.offset += into;
                else part.bytes += into;
                part.length = len;
                AppendJoined(before.pieces, e.first, part);
                want -= len;
                into = 0;
              }
            }
            from += take;
            left -= take;
            segment = j;
          }
        }
      }
      e.count = before.pieces.size() - e.first;
    }
    return true;
  } catch (const Error&) {
    return false;
  }
}

std::optional<PiecedFile> FileNow(HistorySources& sources, const std::vector<Touch>& touches) {
  const HistoryFile& newest = sources.history()[touches.back().entry].entry->files[touches.back().file];
  if (!PathExists(sources.game() + newest.relative, sources.host())) return std::nullopt;
  const SourceFile& f = sources.Current(newest.relative);
  PiecedFile now;
  now.Append({&f, nullptr, 0, f.size()});
  return now;
}

}  // namespace

FileVersions TraceFile(HistorySources& sources, const std::vector<Touch>& touches) {
  FileVersions v;
  v.before.resize(touches.size());
  v.after.resize(touches.size());
  v.directories.resize(touches.size() + 1);
  // Not kept: the directories of every version at once would grow with the
  // history.
  std::optional<PiecedFile> now = FileNow(sources, touches);
  for (size_t i = touches.size(); i-- > 0;) {
    v.after[i] = now;
    now = StepBack(sources, touches[i], now.has_value(), now ? &*now : nullptr, nullptr);
    v.before[i] = now;
  }
  return v;
}

ArchiveEdit EditOf(const ArchiveChange& c) {
  ArchiveEdit e;
  e.countBefore = c.countBefore;
  e.countAfter = c.after->size();
  e.replaced = c.replaced;
  for (size_t p : c.replaced) e.names.push_back((*c.after)[p].name);
  for (size_t p = c.countBefore; p < c.after->size(); ++p) e.names.push_back((*c.after)[p].name);
  return e;
}

std::vector<std::optional<ArchiveEdit>> EditsOf(HistorySources& sources, const std::vector<Touch>& touches,
                                                const std::string& name) {
  std::vector<std::optional<ArchiveEdit>> edits(touches.size());
  // The directory of the version at hand, parsed once: for the step back
  // through the touch below it, and for the edits on both sides of it. Two
  // are held, each parsed into again and again.
  Directory directories[2];
  Directory* after = &directories[0];
  Directory* before = &directories[1];
  auto parse = [&](const std::optional<PiecedFile>& file, Directory& d) {
    if (!file) return false;
    try {
      ParseDirectoryInto(*file, name, d);
      return true;
    } catch (const Error&) {
      return false;  // not an archive in this version: no edit on either side
    }
  };
  // The version at hand: whether there is one, and its bytes where a step
  // had to lay them out (QuickStepBack gives only its directory).
  std::optional<PiecedFile> now = FileNow(sources, touches);
  bool exists = now.has_value();
  bool haveAfter = parse(now, *after);
  for (size_t i = touches.size(); i-- > 0;) {
    const HistoryFile& f = sources.history()[touches[i].entry].entry->files[touches[i].file];
    const bool pieces = f.before && f.keep == HistoryKeep::kPieces;
    bool haveBefore = false;
    if (pieces && exists && haveAfter && QuickStepBack(sources, touches[i], *after, *before)) {
      now.reset();
      haveBefore = true;
    } else {
      // A step back through pieces needs the directory: parsed, or its failure raised.
      if (pieces && exists && !haveAfter) (void)ParseDirectory(*now, sources.game() + f.relative);
      now = StepBack(sources, touches[i], exists, now ? &*now : nullptr, pieces && haveAfter ? after : nullptr);
      exists = now.has_value();
      haveBefore = parse(now, *before);
    }
    if (haveBefore && haveAfter) {
      try {
        edits[i] = EditBetween(*before, *after, name);
      } catch (const Error&) {
      }
    }
    std::swap(before, after);
    haveAfter = haveBefore;
  }
  return edits;
}

}  // namespace zorbin
