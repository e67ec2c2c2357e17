/*
 * Steps through UTF-8 one character at a time, and writes it. IsUtf8 is a walk with DecodeUtf8, so
 * there is a single definition of what is well formed. A failed step takes one byte only, which
 * lets a reader find the next good character right after it.
 */
#include "text/utf8.h"

namespace zorbin {

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {b, 1, true};
  const Utf8Char stray{b, 1, false};
  size_t length = 0;
  char32_t c = 0;
  // The lead byte alone rules out the overlong two-byte forms (C0, C1) and
  // everything past U+13FFFF (F5 to FF); the rest is checked on the value.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    c = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    c = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    c = b & 0x07u;
  } else {
    return stray;
  }
  // Has to come before the loop reads the following bytes; the subtraction cannot wrap as long as
  // `at` is before the end.
  if (text.size() - at < length) return stray;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return stray;
    c = (c << 6) | (next & 0x3Fu);
  }
  // E0 80 AF decodes to 0x2F, which is below 0x800 and so overlong; two-byte forms need no test,
  // as C2 80 already gives 0x80.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return stray;
  return {c, length, true};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00F6 splits into 3 and 0x36, giving C3 B6.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

}  // namespace zorbin
