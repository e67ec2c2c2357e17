/*
 * Checks how a registry value becomes the game folder, which words explain a value that gives
 * none, and which words explain a folder that holds no game. The values are built in memory, so no
 * registry is read, while the folder check looks at real files in a temporary folder. The first
 * two tests share many inputs, so a changed rule for values needs both tables changed.
 */
#include "plan/game_location.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

// Adds no terminator of its own: a case passes its text through Z when the bytes are to end in
// zero.
RegistryValue Value(uint32_t type, const std::string& bytes, RegistryStatus status = RegistryStatus::kFound) {
  RegistryValue v;
  v.status = status;
  v.type = type;
  v.bytes.assign(bytes.begin(), bytes.end());
  return v;
}

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

TEST(GameFolderFromValue, AcceptanceAndBackslashRules) {
  // An empty `folder` means the value is refused. Of text before the zero byte, 254 characters
  // pass and 255 do not. The text ends at the first zero, so "junk" is dropped, and only a
  // backslash counts as the final separator, so D:/FIFA/ still gets one.
  struct Case {
    RegistryValue value;
    std::string folder;
  } cases[] = {
      {Value(1, Z("C:\\Games\\FIFA 2005")), "C:\\Games\\FIFA 2005\\"},
      {Value(1, Z("C:\\Games\\FIFA 2005\\")), "C:\\Games\\FIFA 2005\\"},
      {Value(1, Z("D:/FIFA/")), "D:/FIFA/\\"},
      {Value(2, Z("%ProgramFiles%\\EA SPORTS\\FIFA 2005")), "%ProgramFiles%\\EA SPORTS\\FIFA 2005\\"},
      {Value(1, Z("C:\\G") + "junk" + std::string(1, '\0')), "C:\\G\\"},
      {Value(1, Z(std::string(254, 'x'))), std::string(254, 'x') + "\\"},
      {Value(1, Z(std::string(255, 'x'))), ""},
      {Value(1, ""), ""},
      {Value(1, Z("")), ""},
      {Value(1, "C:\\G"), ""},  // no terminator
      {Value(4, std::string("\x01\0\0\0", 4)), ""},
      {Value(7, Z("C:\\G") + std::string(1, '\0')), ""},
      {Value(1, Z("C:\\G"), RegistryStatus::kNoKey), ""},
      {Value(1, Z("C:\\G"), RegistryStatus::kNoValue), ""},
      {Value(1, Z("C:\\G"), RegistryStatus::kTooLong), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GameFolderFromValue(c.value), c.folder)
        << std::string(c.value.bytes.begin(), c.value.bytes.end());
  }
}

// Each way a value gives no folder has its own words; a usable value none.
TEST(WhyValueGivesNoFolder, SaysWhichRuleTheValueFails) {
  // A text that is too long is reported in the same words whether the status says so or the bytes
  // show it.
  struct Case {
    RegistryValue value;
    std::string why;
  } cases[] = {
      {Value(1, Z("C:\\G")), ""},
      {Value(1, Z("C:\\G"), RegistryStatus::kNoKey), "the key is missing (is the game installed?)"},
      {Value(1, Z("C:\\G"), RegistryStatus::kNoValue), "the key has no value \"Install Dir\""},
      {Value(1, Z("C:\\G"), RegistryStatus::kTooLong), "the value is longer than 254 characters"},
      {Value(1, Z("C:\\G"), RegistryStatus::kNotInCodePage),
       "the value has characters that the system's code page does not have"},
      {Value(4, std::string("\x01\0\0\0", 4)), "the value is of type 4, not a string (REG_SZ or REG_EXPAND_SZ)"},
      {Value(1, Z(std::string(255, 'x'))), "the value is longer than 254 characters"},
      {Value(1, "C:\\G"), "the value is stored without a final zero byte"},
      {Value(1, Z("")), "the value is empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(WhyValueGivesNoFolder(c.value), c.why) << c.why;
}

TEST(WhyFolderIsNoGame, MissingOrWithoutArchives) {
  test::TempDir dir;
  const std::string missing = dir.Path("moved") + "/";
  EXPECT_EQ(WhyFolderIsNoGame(missing, test::kTestHost),
            "the registry names " + missing + ", which does not exist: was the game moved or uninstalled?");
  dir.Write("game/data/readme.txt", "left behind");
  const std::string emptied = dir.Path("game") + "/";
  EXPECT_EQ(WhyFolderIsNoGame(emptied, test::kTestHost),
            "the registry names " + emptied +
                ", which holds no data\\zdata_NN.big: was the game moved or uninstalled?");
  // An empty file with an upper-case name is enough: the check asks for the name, not for readable
  // content.
  dir.Write("game/data/ZDATA_01.BIG", "");
  EXPECT_EQ(WhyFolderIsNoGame(emptied, test::kTestHost), "");
}

}  // namespace
}  // namespace zorbin
