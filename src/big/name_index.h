// Positions of names, looked up ignoring ASCII letter case (text/ascii_case.h:
// only A-Z and a-z fold, every other byte is compared as it is), the first of
// equal names winning: the game's own rule for an archive's entries.
//
// The index keeps no names, only a hash of each folded name and its position
// (8 bytes a slot, two to four slots a name): the caller keeps the names
// and lends them for the comparison that settles a hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorbin {

class NameIndex {
 public:
  // The names by position: a callable taking an int and giving something a
  // std::string_view is made from.
  template <typename NameAt>
  int Find(std::string_view name, const NameAt& nameAt) const {
    if (used_ == 0) return -1;
    const uint32_t hash = Hash(name);
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.position == kEmpty) return -1;
      if (slot.hash == hash && SameFolded(nameAt(static_cast<int>(slot.position)), name))
        return static_cast<int>(slot.position);
    }
  }

  // Adds `position` for `name`, positions given in rising order, so that a
  // name already there keeps its earlier position.
  template <typename NameAt>
  void Add(std::string_view name, int position, const NameAt& nameAt) {
    if (Find(name, nameAt) >= 0) return;
    Insert(Hash(name), static_cast<uint32_t>(position));
  }

  // Names indexed (each name once, ignoring case).
  size_t size() const { return used_; }
  void Clear();

  // The hash of `name` folded: equal for names equal ignoring ASCII case.
  static uint32_t Hash(std::string_view name);

 private:
  static constexpr uint32_t kEmpty = 0xffffffff;
  // A slot holds the whole hash: a lookup compares names only where the
  // hashes agree, and growing needs no names.
  struct Slot {
    uint32_t hash = 0;
    uint32_t position = kEmpty;
  };
  static bool SameFolded(std::string_view a, std::string_view b);
  void Insert(uint32_t hash, uint32_t position);

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  size_t mask_ = 0;
  size_t used_ = 0;
};

}  // namespace zorbin
