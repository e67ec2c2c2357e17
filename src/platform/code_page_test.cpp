/*
 * Pins down the conversions between code page bytes, UTF-8 and UTF-16 with fixed inputs and exact
 * expected bytes. Where a character or unit has no counterpart, the tests expect std::nullopt
 * rather than a substitute. Non-ASCII text is written as escapes, so the expectations do not
 * depend on this source's own encoding.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

TEST(CodePage, ConvertsBothWays) {
  struct {
    int codePage;
    std::string narrow;
    std::string utf8;
  } cases[] = {
      {1252, "FIFA 2005 \xdc", "FIFA 2005 \xc3\x9c"},
      {1252, "\x80", "\xe2\x82\xac"},
      {1251, "\xf4\xee\xf0\xec\xe0.txt", "\xd1\x84\xd0\xbe\xd1\x80\xd0\xbc\xd0\xb0.txt"},
      {932, "\x83\x51\x81\x5b\x83\x80", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0"},
      {1251, "plain ascii", "plain ascii"},
  };
  for (const auto& c : cases) {
    // A row serves both directions, so it must map one to one: in 1252, 0xDC becomes C3 9C and has
    // to come back as 0xDC.
    EXPECT_EQ(Utf8FromCodePage(c.narrow, c.codePage), c.utf8) << c.codePage;
    EXPECT_EQ(CodePageFromUtf8(c.utf8, c.codePage), c.narrow) << c.codePage;
  }
}

TEST(CodePage, ACharacterTheCodePageLacksIsNoQuestionMark) {
  // Cyrillic in the Western code page, the euro sign's absence from 1251 is no
  // issue (0x88), but a Greek letter is.
  EXPECT_EQ(CodePageFromUtf8("\xd0\x98", 1252), std::nullopt);
  EXPECT_EQ(CodePageFromUtf8("\xce\xb1", 1251), std::nullopt);
  EXPECT_EQ(CodePageFromUtf16(u"\u0418", 1252), std::nullopt);
  EXPECT_EQ(CodePageFromUtf16(u"\u0418", 1251), std::string("\xc8"));
}

TEST(CodePage, Utf16) {
  // U+1F600 is two UTF-16 units, D83D DE00, which must join into one four-byte sequence.
  EXPECT_EQ(Utf8FromUtf16(u"a\u00dc\u20ac\U0001F600"), "a\xc3\x9c\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, u'\xd800')), std::nullopt);
}

TEST(CodePage, Known) {
  EXPECT_TRUE(CodePageKnown(1252));
  EXPECT_TRUE(CodePageKnown(1251));
  EXPECT_FALSE(CodePageKnown(0));
  EXPECT_FALSE(CodePageKnown(12345));
}

TEST(CodePage, DisplayShowsBytesItCannotRead) {
  EXPECT_EQ(DisplayFromCodePage("F\xdc", 1252), "F\xc3\x9c");
  EXPECT_EQ(DisplayFromCodePage("\xc8", 1251), "\xd0\x98");
}

}  // namespace
}  // namespace zorbin

namespace zorbin {
namespace {

TEST(CodePage, TellsUtf8FromCodePageBytes) {
  struct {
    const char* text;
    bool utf8;
  } cases[] = {
      {"plain", true},
      {"K\xc3\xb6ln", true},
      {"K\xf6ln", false},             // Köln in 1252
      {"\xe2\x82\xac", true},         // the euro sign
      {"\xe2\x82", false},            // cut short
      {"\xc0\xaf", false},            // an overlong "/"
      {"\xed\xa0\x80", false},        // a surrogate
      {"\xf4\x90\x80\x80", false},    // past U+10FFFF
      {"\xf0\x9f\x98\x80", true},
  };
  // Well-formed lead and trail bits are not enough: C0 AF would decode to 0x2F, which has a
  // one-byte form, and F4 90 80 80 to 0x110000, one past the last code point.
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

}  // namespace
}  // namespace zorbin
