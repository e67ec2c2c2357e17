#include "platform/console_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace zorbin {
namespace {

TEST(AnsiDecoder, TurnsCodePageBytesIntoTheirLetters) {
  struct Case {
    unsigned codePage;
    std::string bytes;
    std::wstring want;
  } cases[] = {
      {1252, "plain", L"plain"},
      {1252, "FIFA 2005 \xdc\\r\xfc" "ck.txt", L"FIFA 2005 \u00dc\\r\u00fcck.txt"},
      {1251, "\xcf\xf0\xe8\xe2\xe5\xf2", L"\u041f\u0440\u0438\u0432\u0435\u0442"},
      {932, "\x82\xa0", L"\u3042"},
      {1252, "", L""},
  };
  for (const Case& c : cases) {
    AnsiDecoder decoder(c.codePage);
    EXPECT_EQ(decoder.Decode(c.bytes.data(), c.bytes.size()), c.want) << c.codePage << " " << c.bytes;
  }
}

TEST(AnsiDecoder, KeepsALeadByteThatEndsAPieceForTheNext) {
  AnsiDecoder decoder(932);
  // "a", then the two bytes of one character split across two pieces.
  EXPECT_EQ(decoder.Decode("a\x82", 2), L"a");
  EXPECT_EQ(decoder.Decode("\xa0" "b", 2), L"\u3042b");
  // A byte of lead-byte value that is the trail byte of a character is not held back.
  EXPECT_EQ(decoder.Decode("\x81\x81", 2), L"\uff1d");
}

TEST(AnsiDecoder, ShowsMarkedNamesAsTheirUtf8) {
  AnsiDecoder decoder(1252);
  // C:\Папка 한\Köln with the Cyrillic and Korean name marked, in UTF-8, the rest ANSI,
  // a UTF-8 character split across pieces.
  const std::string text = "C:\\\x01\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xed\x95\x9c\x01\\K\xf6ln";
  const std::wstring want = L"C:\\\u041f\u0430\u043f\u043a\u0430 \ud55c\\K\u00f6ln";
  EXPECT_EQ(decoder.Decode(text.data(), text.size()), want);
  std::wstring pieces;
  for (size_t i = 0; i < text.size(); i += 3) pieces += decoder.Decode(text.data() + i, std::min<size_t>(3, text.size() - i));
  EXPECT_EQ(pieces, want);
}

}  // namespace
}  // namespace zorbin
