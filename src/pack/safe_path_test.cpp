/*
 * Runs UnsafePathReason over accepted and refused paths, checking whether a reason comes back but
 * not its wording.
 */
#include "pack/safe_path.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

TEST(UnsafePathReason, AcceptsPathsInsideTheFolder) {
  // `COM0`, `LPT10`, `console.txt` and `a..b` come close to refused forms and must still pass.
  for (const char* path : {"", "data\\zdata_01.big", "data\\kits\\", "data\\kitsa.txt",
                           "a/b/c.fsh", "data\\\\x", ".\\data\\x", "console.txt",
                           "COM0", "LPT10", "a..b", "...x"}) {
    EXPECT_EQ(UnsafePathReason(path), std::nullopt) << path;
  }
}

TEST(UnsafePathReason, RefusesPathsThatLeaveIt) {
  // `cons\x\CON` is refused only for its last part, so every component has to be tested.
  for (const char* path :
       {"\\windows\\x", "/etc/passwd", "C:\\x", "c:x", "data\\a:stream", "\\\\server\\share\\x",
        "\\\\?\\C:\\x", "//server/x", "..\\x", "data\\..\\..\\x", "data/../x", "..", "CON",
        "data\\nul.txt", "con.txt.bak\\x", "cons\\x\\CON", "aux", "Com1", "lpt9.dat", "data\\PRN  ", "COM1 .txt", "data.\\x",
        "data \\x", "x.", "x ", "a\\b\x01"}) {
    EXPECT_NE(UnsafePathReason(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace zorbin
