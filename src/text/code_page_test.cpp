#include "text/code_page.h"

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
    EXPECT_EQ(Utf8FromCodePage(GameText(c.narrow), c.codePage), c.utf8) << c.codePage;
    EXPECT_EQ(CodePageFromUtf8(c.utf8, c.codePage), GameText(c.narrow)) << c.codePage;
  }
}

// Bytes whose characters differ between systems; these are Windows' (and
// Wine's), which both programs follow.
TEST(CodePage, SingleByteCodePagesReadAsOnWindows) {
  struct {
    int codePage;
    unsigned char byte;
    std::string utf8;
  } cases[] = {
      // 1252's five bytes without a letter are the C1 controls of their number.
      {1252, 0x81, "\xc2\x81"}, {1252, 0x8D, "\xc2\x8d"}, {1252, 0x8F, "\xc2\x8f"},
      {1252, 0x90, "\xc2\x90"}, {1252, 0x9D, "\xc2\x9d"},
      {1252, 0x80, "\xe2\x82\xac"}, {1252, 0x9F, "\xc5\xb8"}, {1252, 0xFF, "\xc3\xbf"},
      {1251, 0x98, "\xc2\x98"}, {1251, 0x88, "\xe2\x82\xac"}, {1251, 0xFF, "\xd1\x8f"},
      {1250, 0x8A, "\xc5\xa0"},
      {1255, 0xCA, "\xd6\xba"},
      {874, 0xA1, "\xe0\xb8\x81"},
      {1258, 0xD2, "\xcc\x89"},
  };
  for (const auto& c : cases) {
    const GameText narrow(std::string(1, static_cast<char>(c.byte)));
    EXPECT_EQ(Utf8FromCodePage(narrow, c.codePage), c.utf8) << c.codePage << " " << int{c.byte};
    EXPECT_EQ(CodePageFromUtf8(c.utf8, c.codePage), narrow) << c.codePage << " " << int{c.byte};
  }
}

// Bytes a code page leaves unassigned, which Windows' tables map to the
// private use area and MultiByteToWideChar refuses as no character.
TEST(CodePage, UnassignedBytesAreNoCharacter) {
  struct {
    int codePage;
    unsigned char byte;
  } cases[] = {{1253, 0xAA}, {1253, 0xD2}, {1253, 0xFF}, {1255, 0xD9}, {1255, 0xFF}, {1257, 0xA1}, {874, 0xDB}};
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8FromCodePage(GameText(std::string("a") + static_cast<char>(c.byte)), c.codePage), std::nullopt)
        << c.codePage << " " << int{c.byte};
  }
  EXPECT_EQ(CodePageFromUtf8("\xef\xa3\xb9", 1253), std::nullopt);  // U+F8F9
  EXPECT_EQ(DisplayFromCodePage(GameText("a\xaa"), 1253), "a\\xAA");
}

TEST(CodePage, EveryByteOfASingleByteCodePageComesBack) {
  for (int codePage : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    EXPECT_TRUE(CodePageKnown(codePage)) << codePage;
    std::string all;
    for (int b = 1; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      if (Utf8FromCodePage(GameText(one), codePage)) all += one;
    }
    EXPECT_GE(all.size(), 240u) << codePage;
    std::optional<std::string> utf8 = Utf8FromCodePage(GameText(all), codePage);
    ASSERT_TRUE(utf8) << codePage;
    EXPECT_TRUE(IsUtf8(*utf8)) << codePage;
    EXPECT_EQ(CodePageFromUtf8(*utf8, codePage), GameText(all)) << codePage;
  }
}

TEST(CodePage, NoBestFit) {
  // Windows' best fit would write "A" for "Ā" and "a" for "à" in 1251.
  EXPECT_EQ(CodePageFromUtf8("\xc4\x80", 1252), std::nullopt);
  EXPECT_EQ(CodePageFromUtf8("\xc3\xa0", 1251), std::nullopt);
  // Vietnamese letters with their tone precomposed are two bytes in 1258,
  // which only a composition Windows is not asked for would give.
  EXPECT_EQ(CodePageFromUtf8("\xe1\xba\xbf", 1258), std::nullopt);
  EXPECT_EQ(CodePageFromUtf8("\xff", 1252), std::nullopt);
}

TEST(CodePage, ACharacterTheCodePageLacksIsNoQuestionMark) {
  // Cyrillic in the Western code page, the euro sign's absence from 1251 is no
  // issue (0x88), but a Greek letter is.
  EXPECT_EQ(CodePageFromUtf8("\xd0\x98", 1252), std::nullopt);
  EXPECT_EQ(CodePageFromUtf8("\xce\xb1", 1251), std::nullopt);
  EXPECT_EQ(CodePageFromUtf16(u"\u0418", 1252), std::nullopt);
  EXPECT_EQ(CodePageFromUtf16(u"\u0418", 1251), GameText("\xc8"));
}

TEST(CodePage, Utf16) {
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
  EXPECT_EQ(DisplayFromCodePage(GameText("F\xdc"), 1252), "F\xc3\x9c");
  EXPECT_EQ(DisplayFromCodePage(GameText("\xc8"), 1251), "\xd0\x98");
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
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

}  // namespace
}  // namespace zorbin
