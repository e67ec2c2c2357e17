#include "big/byte_order.h"
#include "history/history_walk_step.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "big/big_layout.h"
#include "history/restore_records.h"

namespace zorbin::walk {
namespace {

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

// Its loop runs once per entry of every version: everything it calls is
// compiled into it (flatten), which the compiler would not do on its own for a
// function this long.
}  // namespace

[[gnu::noinline, gnu::flatten]] bool QuickStepBack(HistorySources& sources, const Touch& t, const Directory& after,
                                                   Directory& before, QuickScratch& scratch) {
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
    const uint64_t n = LoadLittleEndian<8>(p + 4);
    const uint64_t count = LoadLittleEndian<4>(p + 12);
    if (n != f.before->length || count == 0 || count > (size - 16) / 9) return false;
    std::vector<QuickSegment>& segments = scratch.segments;
    segments.resize(static_cast<size_t>(count));
    size_t at = 16;
    uint64_t total = 0, consumed = 0;
    for (QuickSegment& s : segments) {
      if (size - at < 9 || p[at] > 1) return false;
      s.fromEntry = p[at] == 1;
      s.length = LoadLittleEndian<8>(p + at + 1);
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
      s.position = static_cast<uint32_t>(LoadLittleEndian<4>(p + at));
      s.at = LoadLittleEndian<8>(p + at + 4);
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

}  // namespace zorbin::walk
