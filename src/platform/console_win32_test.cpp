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

}  // namespace
}  // namespace zorbin
