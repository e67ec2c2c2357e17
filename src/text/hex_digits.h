// Hexadecimal digits in text zorbin reads (registry files, manifests, journals,
// content ids): 0-9 and a-f in either case, nothing else (no sign, no "0x"),
// as std::from_chars reads them. And the digits zorbin writes: two per byte,
// upper case unless a format asks for lower case (content ids).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// Appends the byte's two digits.
inline void AppendHexByte(std::string& out, uint8_t byte, bool lowerCase = false) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

// `count` bytes as digit pairs, a space between them: "10 FB".
inline std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    AppendHexByte(out, bytes[i]);
  }
  return out;
}

// Appends a byte that cannot be shown as itself in the escape every listing
// and message of zorbin uses for it: \xHH.
inline void AppendEscapedByte(std::string& out, uint8_t byte) {
  out += "\\x";
  AppendHexByte(out, byte);
}

}  // namespace zorbin
