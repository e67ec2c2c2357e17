/*
 * Checks decoding, encoding and the two together. The decode table walks each text by the lengths
 * DecodeUtf8 returns, so a wrong length throws off the steps after it, and the same table checks
 * IsUtf8. The encode cases sit at the edges of each length, and the last test takes real
 * characters from the single-byte code pages through both functions.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/code_page.h"

namespace zorbin {
namespace {

// Each case: the text, and the steps through it (code point, length, valid).
TEST(Utf8, DecodesEachCharacterOrTheOneByteThatBeginsNone) {
  // For an invalid step codePoint is the raw byte and length is 1, so a refused sequence of three
  // bytes appears as three steps when none of them begins a character.
  struct Step {
    char32_t codePoint;
    size_t length;
    bool valid;
  };
  struct {
    const char* what;
    std::string text;
    std::vector<Step> steps;
  } cases[] = {
      {"ascii", "a/", {{'a', 1, true}, {'/', 1, true}}},
      {"two bytes", "\xc3\xb6", {{0xF6, 2, true}}},
      {"smallest two", "\xc2\x80", {{0x80, 2, true}}},
      {"three bytes", "\xe2\x82\xac", {{0x20AC, 3, true}}},
      {"smallest three", "\xe0\xa0\x80", {{0x800, 3, true}}},
      {"last before surrogates", "\xed\x9f\xbf", {{0xD7FF, 3, true}}},
      {"first after surrogates", "\xee\x80\x80", {{0xE000, 3, true}}},
      {"four bytes", "\xf0\x9f\x98\x80", {{0x1F600, 4, true}}},
      {"last code point", "\xf4\x8f\xbf\xbf", {{0x10FFFF, 4, true}}},
      // Overlong forms of "/" and of U+0800's neighbours.
      {"overlong C0", "\xc0\xaf", {{0xC0, 1, false}, {0xAF, 1, false}}},
      {"overlong C1", "\xc1\xbf", {{0xC1, 1, false}, {0xBF, 1, false}}},
      {"overlong three", "\xe0\x80\xaf", {{0xE0, 1, false}, {0x80, 1, false}, {0xAF, 1, false}}},
      {"overlong four", "\xf0\x8f\xbf\xbf", {{0xF0, 1, false}, {0x8F, 1, false}, {0xBF, 1, false}, {0xBF, 1, false}}},
      // Surrogates are UTF-16's, never characters of their own.
      {"high surrogate", "\xed\xa0\x80", {{0xED, 1, false}, {0xA0, 1, false}, {0x80, 1, false}}},
      {"low surrogate", "\xed\xbf\xbf", {{0xED, 1, false}, {0xBF, 1, false}, {0xBF, 1, false}}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {{0xF4, 1, false}, {0x90, 1, false}, {0x80, 1, false}, {0x80, 1, false}}},
      {"lead F5", "\xf5\x80", {{0xF5, 1, false}, {0x80, 1, false}}},
      {"lead FF", "\xff", {{0xFF, 1, false}}},
      // Cut short by the end, or by a byte that continues nothing.
      {"cut at end", "a\xe2\x82", {{'a', 1, true}, {0xE2, 1, false}, {0x82, 1, false}}},
      {"cut four", "\xf0\x9f\x98", {{0xF0, 1, false}, {0x9F, 1, false}, {0x98, 1, false}}},
      {"cut by ascii", "\xc3z", {{0xC3, 1, false}, {'z', 1, true}}},
      {"cut by a lead", "\xe2\xc3\xb6", {{0xE2, 1, false}, {0xF6, 2, true}}},
      {"stray continuation", "\x80z", {{0x80, 1, false}, {'z', 1, true}}},
      {"code page byte", "K\xf6ln", {{'K', 1, true}, {0xF6, 1, false}, {'l', 1, true}, {'n', 1, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t at = 0;
    bool valid = true;
    for (const Step& want : c.steps) {
      // Stops before DecodeUtf8 would read at the end, when earlier steps took too many bytes.
      ASSERT_LT(at, c.text.size());
      const Utf8Char got = DecodeUtf8(c.text, at);
      EXPECT_EQ(got.codePoint, want.codePoint) << "at " << at;
      EXPECT_EQ(got.length, want.length) << "at " << at;
      EXPECT_EQ(got.valid, want.valid) << "at " << at;
      // A text is well formed only if every step is, so one expected false decides what IsUtf8
      // must give.
      valid = valid && want.valid;
      at += got.length;
    }
    // Catches a row whose steps end before its text does.
    EXPECT_EQ(at, c.text.size());
    EXPECT_EQ(IsUtf8(c.text), valid);
  }
}

TEST(Utf8, WritesTheShortestFormThatReadsBack) {
  struct {
    char32_t codePoint;
    // Code point 0 needs the count constructor, as a literal "\0" would end at its nul and give an
    // empty string.
    std::string utf8;
  } cases[] = {{0, std::string(1, '\0')}, {0x7F, "\x7f"},         {0x80, "\xc2\x80"},
               {0x7FF, "\xdf\xbf"},       {0x800, "\xe0\xa0\x80"}, {0xFFFD, "\xef\xbf\xbd"},
               {0xFFFF, "\xef\xbf\xbf"},  {0x10000, "\xf0\x90\x80\x80"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"}};
  for (const auto& c : cases) {
    // Cast to an integer because C++20 deletes streaming a char32_t into a narrow stream.
    SCOPED_TRACE(static_cast<uint32_t>(c.codePoint));
    // The leading x shows that AppendUtf8 adds to what is there; decoding then starts at 1, past
    // it.
    std::string out = "x";
    AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.utf8);
    const Utf8Char back = DecodeUtf8(out, 1);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.codePoint, c.codePoint);
    EXPECT_EQ(back.length, c.utf8.size());
  }
}

// Every character of every single-byte code page, written and read again.
TEST(Utf8, EveryCharacterOfTheCodePagesComesBack) {
  for (int codePage : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    SCOPED_TRACE(codePage);
    for (int b = 0x80; b < 0x100; ++b) {
      const std::optional<std::string> utf8 = Utf8FromCodePage(GameText(std::string(1, static_cast<char>(b))), codePage);
      // Bytes the code page leaves unassigned have no character to write.
      if (!utf8) continue;
      ASSERT_TRUE(IsUtf8(*utf8)) << b;
      const Utf8Char c = DecodeUtf8(*utf8, 0);
      // One code-page byte is one character, so decoding from 0 must take the whole text: byte
      // 0x80 of 1252 is the euro sign, three bytes long in UTF-8.
      EXPECT_EQ(c.length, utf8->size()) << b;
      std::string again;
      AppendUtf8(again, c.codePoint);
      EXPECT_EQ(again, *utf8) << b;
    }
  }
}

}  // namespace
}  // namespace zorbin
