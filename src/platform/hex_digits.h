// Hexadecimal digits in text zorbin reads (registry files, manifests, journals,
// content ids): 0-9 and a-f in either case, nothing else (no sign, no "0x"),
// as std::from_chars reads them.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace zorbin {

// All of `digits`, in `base` (16 for hexadecimal), as one number of the
// unsigned type T: nullopt when it is empty, holds anything but digits, or
// does not fit in T.
template <typename T>
std::optional<T> ParseDigits(std::string_view digits, int base) {
  static_assert(std::is_unsigned_v<T>, "a sign is never part of these numbers");
  T value{};
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value, base);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

template <typename T>
std::optional<T> ParseHex(std::string_view digits) {
  return ParseDigits<T>(digits, 16);
}

// The value of one hexadecimal digit, or -1 when `c` is none.
inline int HexDigitValue(char c) {
  const std::optional<unsigned char> value = ParseHex<unsigned char>(std::string_view(&c, 1));
  return value ? *value : -1;
}

}  // namespace zorbin
