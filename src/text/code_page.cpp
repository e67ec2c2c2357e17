#include "text/code_page.h"

#include <cstdint>

#include "text/code_page_tables.h"
#include "text/hex_digits.h"

namespace zorbin {
namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

const SingleByteCodePage* TableOf(int codePage) {
  for (size_t i = 0; i < kSingleByteCodePageCount; ++i) {
    if (kSingleByteCodePages[i].number == codePage) return &kSingleByteCodePages[i];
  }
  return nullptr;
}

void AppendUtf8(std::string& out, uint32_t c) {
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

// The code point of the well-formed UTF-8 sequence at text[i], moving i past it.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  i += length;
  return c;
}

std::optional<std::string> Utf8FromTable(std::string_view narrow, const SingleByteCodePage& table) {
  std::string out;
  out.reserve(narrow.size() * 2);
  for (char ch : narrow) {
    const auto b = static_cast<unsigned char>(ch);
    const char16_t c = b < 0x80 ? b : table.high[b - 0x80];
    if (c == 0 && b != 0) return std::nullopt;
    AppendUtf8(out, c);
  }
  return out;
}

// Only the byte that gives back the very character: no best fit ("A" for "Ā").
std::optional<std::string> TableFromUtf8(std::string_view utf8, const SingleByteCodePage& table) {
  if (!IsUtf8(utf8)) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t c = NextCodePoint(utf8, i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    size_t b = 0;
    while (b < 128 && table.high[b] != c) ++b;
    if (b == 128) return std::nullopt;
    out += static_cast<char>(0x80 + b);
  }
  return out;
}

}  // namespace

std::optional<std::string> Utf8FromCodePage(std::string_view narrow, int codePage) {
  if (IsAscii(narrow)) return std::string(narrow);
  if (const SingleByteCodePage* table = TableOf(codePage)) return Utf8FromTable(narrow, *table);
  return SystemUtf8FromCodePage(narrow, codePage);
}

std::optional<std::string> CodePageFromUtf8(std::string_view utf8, int codePage) {
  if (IsAscii(utf8)) return std::string(utf8);
  if (const SingleByteCodePage* table = TableOf(codePage)) return TableFromUtf8(utf8, *table);
  return SystemCodePageFromUtf8(utf8, codePage);
}

bool CodePageKnown(int codePage) { return TableOf(codePage) != nullptr || SystemCodePageKnown(codePage); }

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
      return false;
    }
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
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
        return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, c);
  }
  return out;
}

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
