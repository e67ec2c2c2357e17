// One step of the walk of an archive's versions (history_walk.cpp) as it
// goes most of the time: from the directory of a version straight to the
// directory of the version before, through the install's restore data.
// Only the walk includes this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_chain.h"

namespace zorbin::walk {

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
                   QuickScratch& scratch);

}  // namespace zorbin::walk
