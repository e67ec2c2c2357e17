/*
 * Runs a table of registry values through GameFolderFromValue to check which ones count as a
 * folder and when a backslash is added.
 */
#include "install/game_location.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

RegistryValue Value(uint32_t type, const std::string& bytes, RegistryStatus status = RegistryStatus::kFound) {
  RegistryValue v;
  v.status = status;
  v.type = type;
  v.bytes.assign(bytes.begin(), bytes.end());
  return v;
}

// Appends a real zero byte; a literal ending in one would lose it when converted to std::string.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

TEST(GameFolderFromValue, AcceptanceAndBackslashRules) {
  // The two long cases straddle the size limit: 254 characters plus terminator are 255 bytes and
  // pass, 255 plus terminator are 256 and yield nothing. A final forward slash still gets a
  // backslash.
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

}  // namespace
}  // namespace zorbin
