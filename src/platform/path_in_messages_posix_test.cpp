#include <gtest/gtest.h>

#include "platform/host_path.h"

namespace zorbin {
namespace {

TEST(PathInMessages, OneKindOfSeparator) {
  const std::string mark(1, kVerbatimHostMark);
  struct {
    const char* name;
    std::string path, shown;
  } cases[] = {
      {"host folder and game names", "/home/me/biggame/data\\zdata_01.big", "/home/me/biggame/data/zdata_01.big"},
      {"temporary file", "/g/data\\zdata_01.big.zorbin-tmp-1a-2", "/g/data/zdata_01.big.zorbin-tmp-1a-2"},
      {"relative host folder", "../biggame/data\\kits\\", "../biggame/data/kits/"},
      {"Windows path of the registry", "C:\\Games\\FIFA 2005\\data\\zdata_01.big",
       "C:\\Games\\FIFA 2005\\data\\zdata_01.big"},
      {"game name alone", "data\\kits\\home.fsh", "data\\kits\\home.fsh"},
      {"host path alone", "/home/me/files.data", "/home/me/files.data"},
      // After ": " comes an entry of the archive: a name of the game.
      {"entry of an archive", "/g/data\\zdata_05.big: kits\\home.fsh", "/g/data/zdata_05.big: kits\\home.fsh"},
      {"Windows path with an entry", "C:\\g\\zdata_05.big: kits\\home.fsh", "C:\\g\\zdata_05.big: kits\\home.fsh"},
      // A verbatim host folder is the host's name, a backslash in it a letter.
      {"verbatim folder", mark + "/home/a\\b" + mark + "/kits\\files.data", mark + "/home/a\\b" + mark + "/kits/files.data"},
      {"unclosed mark", mark + "/home/a\\b", mark + "/home/a\\b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathInMessages(c.path), c.shown) << c.name;
}

}  // namespace
}  // namespace zorbin
