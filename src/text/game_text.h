// Text as the game holds it: bytes of the game's code page (1252 unless the
// pack's author or the player says otherwise), whatever system zorbin runs
// on. Entry names in archives, the install script's names, the file table's
// names and the names the history keeps are such bytes; the host's text is
// another thing (UTF-8 on POSIX, and what the terminal shows; the ANSI code
// page or UTF-16 behind the Windows API). The two are different types so that
// text cannot cross from one to the other without a conversion: GameText is
// made from bytes only by saying so, and gives them back only by `bytes()`.
//
// The conversions are in text/code_page.h (UTF-8 and UTF-16 to and from a
// code page, and the display form) and platform/host_name.h (the host's
// names, the command line, what the program prints).
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace zorbin {

class GameText {
 public:
  GameText() = default;
  // `bytes` are text of the game's code page.
  explicit GameText(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  size_t size() const { return bytes_.size(); }

  // Joining game text keeps it game text; joining it to host text does not
  // compile.
  GameText& operator+=(const GameText& more) {
    bytes_ += more.bytes_;
    return *this;
  }
  friend GameText operator+(GameText a, const GameText& b) { return a += b; }

  // Byte for byte, as the game compares names unless it ignores case.
  friend bool operator==(const GameText&, const GameText&) = default;
  friend std::strong_ordering operator<=>(const GameText&, const GameText&) = default;

 private:
  std::string bytes_;
};

// For test failures: the bytes, those outside printable ASCII as \xNN.
void PrintTo(const GameText& text, std::ostream* out);

}  // namespace zorbin

template <>
struct std::hash<zorbin::GameText> {
  size_t operator()(const zorbin::GameText& text) const noexcept {
    return std::hash<std::string_view>()(text.view());
  }
};
