/*
 * Converts text between a Windows code page, UTF-8 and UTF-16. Pure ASCII is returned as it is;
 * other text goes through a built-in single-byte table if the code page has one, else to the
 * system's converter. A conversion fails as a whole at the first character it cannot carry over,
 * and only DisplayFromCodePage turns such a failure into readable text.
 */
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

std::optional<std::string> Utf8FromTable(std::string_view narrow, const SingleByteCodePage& table) {
  std::string out;
  out.reserve(narrow.size() * 2);
  for (char ch : narrow) {
    const auto b = static_cast<unsigned char>(ch);
    const char16_t c = b < 0x80 ? b : table.high[b - 0x80];
    // A 0 in the table marks a byte with no character; only byte 0 itself may give NUL.
    if (c == 0 && b != 0) return std::nullopt;
    AppendUtf8(out, c);
  }
  return out;
}

// Only the byte that gives back the very character: no best fit ("A" for "Ā").
std::optional<GameText> TableFromUtf8(std::string_view utf8, const SingleByteCodePage& table) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8, i);
    if (!c.valid) return std::nullopt;
    i += c.length;
    if (c.codePoint < 0x80) {
      out += static_cast<char>(c.codePoint);
      continue;
    }
    // Searches the upper half backwards from character to byte: in 1252 "ü" (U+00FC) is at index
    // 0x7C, giving byte 0xFC. Unassigned entries are 0 and cannot match, as c is at least 0x80
    // here.
    size_t b = 0;
    while (b < 128 && table.high[b] != c.codePoint) ++b;
    if (b == 128) return std::nullopt;
    out += static_cast<char>(0x80 + b);
  }
  return GameText(std::move(out));
}

}  // namespace

std::optional<std::string> Utf8FromCodePage(const GameText& narrow, int codePage) {
  // Tested before the code page is looked up, so ASCII text converts even when the number is
  // unknown.
  if (IsAscii(narrow.view())) return narrow.bytes();
  if (const SingleByteCodePage* table = TableOf(codePage)) return Utf8FromTable(narrow.view(), *table);
  return SystemUtf8FromCodePage(narrow, codePage);
}

std::optional<GameText> CodePageFromUtf8(std::string_view utf8, int codePage) {
  if (IsAscii(utf8)) return GameText(std::string(utf8));
  if (const SingleByteCodePage* table = TableOf(codePage)) return TableFromUtf8(utf8, *table);
  return SystemCodePageFromUtf8(utf8, codePage);
}

bool CodePageKnown(int codePage) { return TableOf(codePage) != nullptr || SystemCodePageKnown(codePage); }

std::optional<std::string> Utf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
        return std::nullopt;
      // Joins the pair and steps past its second unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Goes by way of UTF-8, so the same tables and the same refusal of best fits apply.
std::optional<GameText> CodePageFromUtf16(std::u16string_view units, int codePage) {
  std::optional<std::string> utf8 = Utf8FromUtf16(units);
  if (!utf8) return std::nullopt;
  return CodePageFromUtf8(*utf8, codePage);
}

std::string DisplayFromCodePage(const GameText& narrow, int codePage) {
  if (IsAscii(narrow.view())) return narrow.bytes();
  if (std::optional<std::string> utf8 = Utf8FromCodePage(narrow, codePage)) return *utf8;
  // Say what can be said: each byte on its own where the code page has it.
  std::string out;
  // Each byte is converted alone, so in a multi-byte code page even intact characters beside the
  // bad one are split up. In 1253, E1 AA gives "α\xAA".
  for (char c : narrow.bytes()) {
    auto b = static_cast<unsigned char>(c);
    std::optional<std::string> one =
        b < 0x80 ? std::optional<std::string>(std::string(1, c)) : Utf8FromCodePage(GameText(std::string(1, c)), codePage);
    if (one) {
      out += *one;
    } else {
      AppendEscapedByte(out, b);
    }
  }
  return out;
}

}  // namespace zorbin
