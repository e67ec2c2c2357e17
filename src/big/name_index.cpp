/*
 * Hashes folded names and keeps hash and position in an open-addressed table with linear probing,
 * which grows by reinserting the stored hashes.
 */
#include "big/name_index.h"

#include "text/ascii_case.h"

namespace zorbin {

uint32_t NameIndex::Hash(std::string_view name) {
  // FNV-1a over the folded bytes, its bits then spread (the low ones pick
  // the slot).
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : name) {
    h ^= static_cast<uint8_t>(FoldAscii(c));
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

bool NameIndex::SameFolded(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

void NameIndex::Clear() {
  slots_.clear();
  mask_ = 0;
  used_ = 0;
}

void NameIndex::Insert(uint32_t hash, uint32_t position) {
  // Growing before the table passes half full leaves empty slots, which end each probe here and in
  // Find: the ninth name takes 16 slots to 32.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const Slot& s : old) {
      // This recursion stays one level deep, as the doubled table has room.
      if (s.position != kEmpty) Insert(s.hash, s.position);
    }
  }
  size_t s = hash & mask_;
  while (slots_[s].position != kEmpty) s = (s + 1) & mask_;
  slots_[s] = {hash, position};
  ++used_;
}

}  // namespace zorbin
