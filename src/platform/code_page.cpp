/*
 * Checks and converts text between UTF-8, UTF-16 and a numbered code page. The strict conversions
 * return nothing when the input is malformed, so callers can tell a failure from an empty text.
 * The display conversion always gives a string: it falls back to single bytes and escapes what has
 * no meaning.
 */
#include "platform/code_page.h"

#include <cstdint>

#include "platform/hex_digits.h"

namespace zorbin {
namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Decodes each sequence as it goes, since the lead byte alone does not settle validity. E2 82 AC
// gives 0x2, then 0x82, then 0x20AC, which is in range for three bytes. Empty text passes.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07u;
    } else {
      // Stray continuation bytes end here, as do C0 and C1, which could only start overlong forms;
      // that is why the check below needs no case for length 2.
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it.
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
        return std::nullopt;
      // The ++i consumes the second unit as well. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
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
  return out;
}

// Goes by way of UTF-8, so an unpaired surrogate fails before the code page is consulted.
std::optional<std::string> CodePageFromUtf16(std::u16string_view units, int codePage) {
  std::optional<std::string> utf8 = Utf8FromUtf16(units);
  if (!utf8) return std::nullopt;
  return CodePageFromUtf8(*utf8, codePage);
}

std::string DisplayFromCodePage(std::string_view narrow, int codePage) {
  if (IsAscii(narrow)) return std::string(narrow);
  if (std::optional<std::string> utf8 = Utf8FromCodePage(narrow, codePage)) return *utf8;
  // Say what can be said: each byte on its own where the code page has it.
  std::string out;
  // Bytes that have a meaning only together are tried singly here, so they may come out escaped.
  for (char c : narrow) {
    auto b = static_cast<unsigned char>(c);
    std::optional<std::string> one =
        b < 0x80 ? std::optional<std::string>(std::string(1, c)) : Utf8FromCodePage({&c, 1}, codePage);
    if (one) {
      out += *one;
    } else {
      AppendEscapedByte(out, b);
    }
  }
  return out;
}

}  // namespace zorbin
