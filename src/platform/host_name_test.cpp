#include "platform/host_name.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

// "Köln" as the host writes it: UTF-8 on POSIX, the ANSI code page (1252 in
// the tests' Wine prefix) on Windows.
#ifdef _WIN32
const std::string kHostKoeln = "K\xf6ln";
#else
const std::string kHostKoeln = "K\xc3\xb6ln";
#endif

TEST(HostName, TextCrossesBetweenTheHostAndTheGamesCodePage) {
  struct {
    int codePage;
    GameText game;  // "Köln" as the game holds it
  } cases[] = {{1252, GameText("K\xf6ln")}, {850, GameText("K\x94ln")}, {437, GameText("K\x94ln")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(GameTextOfArgument(kHostKoeln, c.codePage), c.game);
    EXPECT_EQ(HostNameOfGameName(c.game, c.codePage), kHostKoeln);
    EXPECT_EQ(GameNameOfHostName(std::filesystem::path(u8"K\u00f6ln"), c.codePage), c.game);
    EXPECT_EQ(PrintableGameText(c.game, c.codePage), kHostKoeln);
  }
  // Cyrillic has no "ö"; nothing is made of it, not even "K?ln".
  EXPECT_EQ(GameTextOfArgument(kHostKoeln, 1251), std::nullopt);
  // ASCII is the same everywhere.
  EXPECT_EQ(GameTextOfArgument("data\\kits\\a.fsh", 1251), GameText("data\\kits\\a.fsh"));
}

#ifndef _WIN32
// (The Windows programs print names as the code page's bytes.) In 932, 0x81
// starts a two-byte character that "." cannot end; in 1253, 0xAA is
// unassigned. 0x81 of 1252 is the control U+0081, as Windows reads it.
TEST(HostName, PrintsBytesThatAreNoCharacterAsTheirValue) {
  EXPECT_EQ(PrintableGameText(GameText("a\x81."), 932), "a\\x81.");
  EXPECT_EQ(PrintableGameText(GameText("\xe1\xaa"), 1253), "\xce\xb1\\xAA");
  EXPECT_EQ(PrintableGameText(GameText("a\x81z"), 1252), "a\xc2\x81z");
}
#endif

TEST(HostName, HostPathsKeepTheirLettersThroughFilesystemPaths) {
  const std::string path = "kits/" + kHostKoeln + ".fsh";
  EXPECT_EQ(HostPathOfFsPath(FsPathOfHostPath(path)), path);
  EXPECT_TRUE(FsPathOfHostPath(path).filename() == std::filesystem::path(u8"K\u00f6ln.fsh"));
}

}  // namespace
}  // namespace zorbin
