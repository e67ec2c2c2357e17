// The restore layout of an archive kept as pieces (described in history.h).
#include <algorithm>
#include <bit>
#include <cstring>

#include "big/byte_order.h"
#include "history/history.h"

namespace zorbin {
namespace {

// Describes an old archive as consecutive segments, each either a range of an entry or bytes that
// have to be kept, and converts that description to and from a compact binary form. PlanLayout
// builds the segments, KeptBytes sums the ones no entry supplies, FormatLayout writes them, and
// ParseLayout reads them back, insisting that they add up to the old length.
constexpr uint8_t kLayoutMagic[4] = {'Z', 'R', 'L', '1'};

// Low byte first, as LoadLittleEndian reads it: 300 in 4 bytes is 2C 01 00 00.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// In the game folder's own spelling: "C:\G\zorbin-history\0001", "/g/zorbin-history/0001".
}  // namespace

uint64_t RestoreLayout::KeptBytes() const {
  uint64_t n = 0;
  for (const RestoreSegment& s : segments) {
    if (!s.fromEntry) n += s.length;
  }
  return n;
}

// The header takes 16 bytes (4 + 8 + 4), a kept segment 9 and one from an entry 21; ParseLayout
// relies on these sizes.
std::vector<uint8_t> FormatLayout(const RestoreLayout& layout) {
  std::vector<uint8_t> out(kLayoutMagic, kLayoutMagic + 4);
  PutLE(out, layout.oldLength, 8);
  PutLE(out, layout.segments.size(), 4);
  for (const RestoreSegment& s : layout.segments) {
    out.push_back(s.fromEntry ? 1 : 0);
    PutLE(out, s.length, 8);
    if (s.fromEntry) {
      PutLE(out, s.position, 4);
      PutLE(out, s.offset, 8);
    }
  }
  return out;
}

RestoreLayout ParseLayout(const uint8_t* p, size_t n, const std::string& name) {
  auto bad = [&](const std::string& why) { return HistoryError(name, "damaged restore layout: " + why); };
  if (n < 16 || std::memcmp(p, kLayoutMagic, 4) != 0) throw bad("no layout header");
  RestoreLayout layout;
  layout.oldLength = LoadLittleEndian<8>(p + 4);
  const uint64_t count = LoadLittleEndian<4>(p + 12);
  // Nine bytes is the smallest segment, so this bounds the count before reserve allocates for it.
  if (count > (n - 16) / 9) throw bad("more segments than bytes");
  size_t at = 16;
  uint64_t total = 0;
  layout.segments.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    if (n - at < 9) throw bad("cut off");
    RestoreSegment s;
    if (p[at] > 1) throw bad("unknown segment kind");
    s.fromEntry = p[at] == 1;
    s.length = LoadLittleEndian<8>(p + at + 1);
    at += 9;
    if (s.fromEntry) {
      if (n - at < 12) throw bad("cut off");
      s.position = static_cast<uint32_t>(LoadLittleEndian<4>(p + at));
      s.offset = LoadLittleEndian<8>(p + at + 4);
      at += 12;
    }
    // Comparing with what is left, instead of adding first, cannot overflow, since `total` never
    // passes oldLength.
    if (s.length == 0 || s.length > layout.oldLength - total) throw bad("segments do not add up");
    total += s.length;
    layout.segments.push_back(s);
  }
  if (at != n) throw bad("trailing bytes");
  if (total != layout.oldLength) throw bad("segments do not add up to the old length");
  return layout;
}

// Each tuple is position, start and length. For oldLength 100 with (0, 10, 20) and (1, 25, 15): a
// gap of 10, entry 0 for 20, entry 1 from its offset 5 for 10, then a gap of 60.
RestoreLayout PlanLayout(uint64_t oldLength, std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept) {
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  RestoreLayout layout;
  layout.oldLength = oldLength;
  size_t next = 0;
  // Among the kept entries that start at or before `pos`: the one reaching furthest.
  uint64_t bestEnd = 0;
  size_t best = 0;
  uint64_t pos = 0;
  while (pos < oldLength) {
    while (next < kept.size() && std::get<1>(kept[next]) <= pos) {
      const uint64_t end = std::get<1>(kept[next]) + std::get<2>(kept[next]);
      if (end > bestEnd) {
        bestEnd = end;
        best = next;
      }
      ++next;
    }
    RestoreSegment s;
    if (bestEnd > pos) {
      s.fromEntry = true;
      s.position = std::get<0>(kept[best]);
      s.offset = pos - std::get<1>(kept[best]);
      s.length = std::min(bestEnd, oldLength) - pos;
    } else {
      // The entries starting at or before `pos` are used up, so `until` lies beyond it and the
      // loop advances.
      const uint64_t until = next < kept.size() ? std::min(std::get<1>(kept[next]), oldLength) : oldLength;
      s.length = until - pos;
    }
    // An entry of length 0 ends a gap without covering anything; joining the two halves keeps it
    // one segment.
    if (!layout.segments.empty() && !s.fromEntry && !layout.segments.back().fromEntry) {
      layout.segments.back().length += s.length;
    } else {
      layout.segments.push_back(s);
    }
    pos += s.length;
  }
  return layout;
}

}  // namespace zorbin
