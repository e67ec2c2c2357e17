// Letter case as the game and Windows see it in file names, and Wine in the
// names of registry keys and values: only A-Z and a-z fold; bytes of national
// code pages (and UTF-16 units beyond ASCII) are compared as they are.
#pragma once

#include <string>
#include <string_view>

namespace zorbin {

template <typename Char>
constexpr Char FoldAscii(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

inline std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

template <typename Char>
bool EqualFoldingAscii(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualFoldingAscii(a, b);
}
inline bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualFoldingAscii(a, b);
}

}  // namespace zorbin
