// Walking a file's versions back from the file as it is now, through each
// install's restore data (history_chain.h).
#include <algorithm>
#include <bit>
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
  // Offsets and sizes are a BIG directory's, 31 bits each: a walk goes
  // through hundreds of thousands of these.
  struct Item {
    size_t nameAt = 0;
    size_t first = 0;  // in `pieces`
    uint32_t nameLength = 0, count = 0;
    uint32_t offset = 0, size = 0;
  };
  std::string names;
  std::vector<Item> items;
  std::vector<Extent> pieces;
  // Where the directory ends in the file: about where the one of the version
  // before ends too.
  uint64_t end = 0;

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

// What a step found out about entry p of the version before against entry p
// of the version after: another name, the same name and data, or not known yet.
enum Known : uint8_t { kUnknown, kDiffers, kSame };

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
      e.nameLength = static_cast<uint32_t>(entryName.size());
      d.names += entryName;
      e.offset = static_cast<uint32_t>(offset);
      e.size = static_cast<uint32_t>(size);
      e.first = d.pieces.size();
      flat.SliceInto(e.offset, e.size, d.pieces);
      e.count = static_cast<uint32_t>(d.pieces.size() - e.first);
    }
  };
  d.names.clear();
  d.items.clear();
  d.pieces.clear();
  Collect collect(file, d);
  ReadDirectoryOf(file, name, collect);
  d.end = big_layout::kFixedHeader + d.names.size() + d.items.size() * big_layout::kMinEntry;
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
// `known` (or nullptr): what QuickStepBack found out about each entry already.
ArchiveEdit EditBetween(const Directory& before, const Directory& after, const std::string& name,
                        const std::vector<uint8_t>* known = nullptr) {
  ArchiveEdit e;
  e.countBefore = before.items.size();
  e.countAfter = after.items.size();
  if (e.countAfter < e.countBefore) throw HistoryError(name, "lost entries in an install, which no install does");
  for (size_t p = 0; p < e.countBefore; ++p) {
    const uint8_t k = known != nullptr ? (*known)[p] : uint8_t{kUnknown};
    if (k == kDiffers || (k == kUnknown && (before.Name(p) != after.Name(p) || !before.SameData(p, after, p)))) {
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

// A segment of a restore layout as QuickStepBack goes through it.
struct QuickSegment {
  uint64_t start = 0;   // in the old file
  uint64_t length = 0;
  uint64_t at = 0;      // kept: where its bytes are in the restore data; else the offset in the entry
  uint32_t position = 0;
  bool fromEntry = false;
};

// What QuickStepBack reuses from one step to the next, and what it found out
// on the way about each entry (Known).
struct QuickScratch {
  std::vector<QuickSegment> segments;
  std::vector<uint8_t> known;
};

// Whether n bytes at `a` and at `b` are the same: a word at a time, the last
// word overlapping the one before (names are a few dozen bytes, one per entry).
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n < 8) return std::memcmp(a, b, n) == 0;
  uint64_t x, y, differ = 0;
  for (size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return (differ | (x ^ y)) == 0;
}

// The length of the text at `p` up to its first zero byte, or `n` when there
// is none: eight bytes at a time (names are a few dozen bytes, one per entry).
size_t FindZero(const char* p, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // The lowest byte that is zero sets the lowest bit here.
      if (const uint64_t z = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u; z != 0)
        return i + static_cast<size_t>(std::countr_zero(z) / 8);
    }
  }
  for (; i < n; ++i) {
    if (p[i] == 0) return i;
  }
  return n;
}

template <int bytes>
uint64_t LoadLE(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
  } else {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
}

// StepBack through a touch kept as pieces, followed by the parse of the
// version before, in one go: from the directory `after` straight to the
// directory of the version before (into `before`), without laying that version
// out. Most entries lie in one segment of the layout that is all of an entry
// of `after`, and the directory in the first segment, which the layout keeps:
// anything else, and any fault (of the layout as ParseLayout reads it, of the
// step as StepBack checks it, of the directory as the archive reader reads
// it), is left to the long way (false), which reads the same and words the
// fault. What it finds is what the long way finds: the same entries, each as
// the same extents.
bool QuickStepBack(HistorySources& sources, const Touch& t, const Directory& after, Directory& before,
                   QuickScratch& scratch) {
  try {
    const HistoryFile& f = sources.history()[t.entry].entry->files[t.file];
    const RecordData& layoutData = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kLayout).data;
    if (layoutData.length() > kLayoutLimit) return false;
    const BigRecord& kept = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kBytes);
    const SourceFile& restore = sources.RestoreFile(t.entry);
    // The layout, then the old directory, in one text: the restore data
    // holds the two one after the other, and they are read in one go (under
    // Wine each read is a round trip through its server) as far as the
    // newer directory ends, about where the older one does.
    const size_t size = static_cast<size_t>(layoutData.length());
    std::string& raw = before.names;
    raw.clear();
    if (layoutData.file().get() == &restore && !layoutData.pieced() && kept.data.file().get() == &restore &&
        !kept.data.pieced() && kept.data.offset() == layoutData.offset() + size) {
      const size_t want = size + static_cast<size_t>(std::min<uint64_t>(kept.data.length(), after.end + 256));
      raw.resize(want);
      if (restore.ReadAt(layoutData.offset(), reinterpret_cast<uint8_t*>(raw.data()), want) != want) return false;
    } else {
      raw.resize(size);
      if (layoutData.Read(0, reinterpret_cast<uint8_t*>(raw.data()), size) != size) return false;
    }
    // The layout, read as ParseLayout reads it, and each segment checked as
    // StepBack checks it.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
    if (size < 16 || std::memcmp(p, "ZRL1", 4) != 0) return false;
    const uint64_t n = LoadLE<8>(p + 4);
    const uint64_t count = LoadLE<4>(p + 12);
    if (n != f.before->length || count == 0 || count > (size - 16) / 9) return false;
    std::vector<QuickSegment>& segments = scratch.segments;
    segments.resize(static_cast<size_t>(count));
    size_t at = 16;
    uint64_t total = 0, consumed = 0;
    for (QuickSegment& s : segments) {
      if (size - at < 9 || p[at] > 1) return false;
      s.fromEntry = p[at] == 1;
      s.length = LoadLE<8>(p + at + 1);
      at += 9;
      if (s.length == 0 || s.length > n - total) return false;
      s.start = total;
      total += s.length;
      if (!s.fromEntry) {
        if (s.length > kept.data.length() - consumed) return false;
        s.at = static_cast<uint64_t>(kept.offset) + consumed;
        consumed += s.length;
        continue;
      }
      if (size - at < 12) return false;
      s.position = static_cast<uint32_t>(LoadLE<4>(p + at));
      s.at = LoadLE<8>(p + at + 4);
      at += 12;
      if (s.position >= after.items.size() || s.at > after.items[s.position].size ||
          s.length > after.items[s.position].size - s.at)
        return false;
    }
    if (at != size || total != n || segments[0].fromEntry) return false;
    // The directory, from the first segment alone: `base` on in `raw`, as far
    // as read (more as needed).
    const uint64_t head = segments[0].length;
    const size_t base = size;
    if (raw.size() - base > head) raw.resize(base + static_cast<size_t>(head));
    auto grow = [&](uint64_t upto) {
      if (upto > head) return false;
      const size_t from = raw.size() - base;
      const uint64_t first = from == 0 ? after.end + 256 : 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(head, std::max<uint64_t>({upto, 2 * from + 4096, first})));
      raw.resize(base + want);
      return restore.ReadAt(segments[0].at + from, reinterpret_cast<uint8_t*>(raw.data()) + base + from,
                            want - from) == want - from;
    };
    auto have = [&](uint64_t upto) { return base + upto <= raw.size() || grow(upto); };
    // The same, to index `upto` of `raw`.
    auto reach = [&](size_t upto) { return upto <= raw.size() || grow(upto - base); };
    if (n < big_layout::kFixedHeader || !have(big_layout::kFixedHeader) ||
        std::memcmp(raw.data() + base, big_layout::kMagic, 4) != 0)
      return false;
    const uint32_t entries = LoadBE32(raw.data() + base + 8);
    if (entries > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
        entries > (n - big_layout::kFixedHeader) / big_layout::kMinEntry)
      return false;
    before.items.clear();
    before.pieces.clear();
    before.items.reserve(entries);
    before.pieces.reserve(entries);
    scratch.known.resize(entries);
    size_t pos = base + big_layout::kFixedHeader;  // in `raw`
    size_t segment = 0;
    for (uint32_t i = 0; i < entries; ++i) {
      if (!reach(pos + 8)) return false;
      const int32_t offset = static_cast<int32_t>(LoadBE32(raw.data() + pos));
      const int32_t length = static_cast<int32_t>(LoadBE32(raw.data() + pos + 4));
      pos += 8;
      // The name ends at its first zero byte. As a rule it is the name of the
      // same entry of the version after, which has no zero byte: those bytes
      // and a zero after them are that name, and then nothing is searched.
      size_t nameLength = 0;
      uint8_t known = kUnknown;
      const std::string_view guess = i < after.items.size() ? after.Name(i) : std::string_view();
      if (i < after.items.size() && reach(pos + guess.size() + 1) && raw[pos + guess.size()] == 0 &&
          SameBytes(raw.data() + pos, guess.data(), guess.size())) {
        nameLength = guess.size();
      } else {
        for (;;) {
          nameLength += FindZero(raw.data() + pos + nameLength, raw.size() - pos - nameLength);
          if (pos + nameLength < raw.size()) break;
          if (nameLength > kQuickName || !reach(raw.size() + 1)) return false;
        }
        // Told apart by name already.
        if (i < after.items.size() && guess != std::string_view(raw.data() + pos, nameLength)) known = kDiffers;
      }
      if (nameLength > kQuickName || offset < 0 || length < 0 || static_cast<uint64_t>(offset) > n ||
          static_cast<uint64_t>(length) > n - static_cast<uint64_t>(offset))
        return false;
      Directory::Item& e = before.items.emplace_back();
      e.nameAt = pos;
      e.nameLength = static_cast<uint32_t>(nameLength);
      e.offset = static_cast<uint32_t>(offset);
      e.size = static_cast<uint32_t>(length);
      e.first = before.pieces.size();
      pos += nameLength + 1;
      if (e.size > 0) {
        // The segment the entry starts in: the last entry's, or one of the
        // next two (after the padding between them), as a rule.
        size_t k = segment + 1;
        while (k < segments.size() && k <= segment + 2 && segments[k].start + segments[k].length <= e.offset) ++k;
        if (k < segments.size() && k <= segment + 2 && segments[k].start <= e.offset) segment = k;
        else if (!(segments[segment].start <= e.offset && e.offset - segments[segment].start < segments[segment].length))
          segment = static_cast<size_t>(std::upper_bound(segments.begin(), segments.end(), e.offset,
                                                         [](uint64_t v, const QuickSegment& x) { return v < x.start; }) -
                                        segments.begin()) - 1;
        const QuickSegment& s = segments[segment];
        const Directory::Item* whole = s.fromEntry ? &after.items[s.position] : nullptr;
        if (whole != nullptr && s.start == e.offset && s.length == e.size && s.at == 0 && whole->size == e.size) {
          for (size_t q = whole->first; q < whole->first + whole->count; ++q) before.pieces.push_back(after.pieces[q]);
          if (known == kUnknown && s.position == i) known = kSame;
        } else {
          // Across segments, or part of one: each piece as the laid-out file would slice it.
          uint64_t from = e.offset, left = e.size;
          for (size_t j = segment; left > 0; ++j) {
            const QuickSegment& x = segments[j];
            const uint64_t skip = from - x.start;
            const uint64_t take = std::min(left, x.length - skip);
            if (!x.fromEntry) {
              AppendJoined(before.pieces, e.first, {&restore, nullptr, x.at + skip, take});
            } else {
              const Directory::Item& y = after.items[x.position];
              uint64_t into = x.at + skip, want = take;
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
      e.count = static_cast<uint32_t>(before.pieces.size() - e.first);
      scratch.known[i] = known;
    }
    before.end = pos - base;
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
  QuickScratch scratch;
  std::optional<PiecedFile> now = FileNow(sources, touches);
  bool exists = now.has_value();
  bool haveAfter = parse(now, *after);
  for (size_t i = touches.size(); i-- > 0;) {
    const HistoryFile& f = sources.history()[touches[i].entry].entry->files[touches[i].file];
    const bool pieces = f.before && f.keep == HistoryKeep::kPieces;
    bool haveBefore = false, quick = false;
    if (pieces && exists && haveAfter && QuickStepBack(sources, touches[i], *after, *before, scratch)) {
      now.reset();
      haveBefore = quick = true;
    } else {
      // A step back through pieces needs the directory: parsed, or its failure raised.
      if (pieces && exists && !haveAfter) (void)ParseDirectory(*now, sources.game() + f.relative);
      now = StepBack(sources, touches[i], exists, now ? &*now : nullptr, pieces && haveAfter ? after : nullptr);
      exists = now.has_value();
      haveBefore = parse(now, *before);
    }
    if (haveBefore && haveAfter) {
      try {
        edits[i] = EditBetween(*before, *after, name, quick ? &scratch.known : nullptr);
      } catch (const Error&) {
      }
    }
    std::swap(before, after);
    haveAfter = haveBefore;
  }
  return edits;
}

}  // namespace zorbin
