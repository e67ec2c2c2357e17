#include <windows.h>

#include <gtest/gtest.h>

#include "text/code_page.h"
#include "text/code_page_tables.h"

namespace zorbin {
namespace {

// The tables are what this system's own conversions give, both ways: every
// byte, and the character of every byte back (without best fit).
TEST(CodePageTables, AgreeWithTheSystem) {
  for (size_t i = 0; i < kSingleByteCodePageCount; ++i) {
    const SingleByteCodePage& table = kSingleByteCodePages[i];
    if (!SystemCodePageKnown(table.number)) {
      ADD_FAILURE() << "code page " << table.number << " unknown to this system";
      continue;
    }
    for (int b = 0x80; b < 0x100; ++b) {
      const GameText narrow(std::string(1, static_cast<char>(b)));
      const std::optional<std::string> utf8 = Utf8FromCodePage(narrow, table.number);
      EXPECT_EQ(SystemUtf8FromCodePage(narrow, table.number), utf8) << table.number << " byte " << b;
      if (!utf8) continue;
      EXPECT_EQ(SystemCodePageFromUtf8(*utf8, table.number), narrow) << table.number << " byte " << b;
    }
  }
}

}  // namespace
}  // namespace zorbin
