#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "history/history.h"
#include "install/install_run.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Two games in one process, each in a Wine prefix of its own with a code page
// of its own, and both "C:\FIFA\" to the install: every file a run writes, its
// history and the undo of it resolve in the context the call is given, never
// in the other game's.
TEST(InstallRunPosix, EachCallResolvesInTheContextItIsGiven) {
  TempDir dir;
  const std::vector<uint8_t> archive = MakeBig({{"k.fsh", "old"}});
  struct Game {
    HostContext host;
    fs::path folder;      // C:\FIFA\ on the host
    std::string loose;    // the host's name of the loose file "\xdc.txt"
  } games[] = {{{dir.Path("a"), 1252}, dir.path() / "a-c" / "FIFA", "\xc3\x9c.txt"},    // Ü
               {{dir.Path("b"), 1251}, dir.path() / "b-c" / "FIFA", "\xd0\xac.txt"}};  // Ь
  for (const Game& g : games) {
    fs::create_directories(fs::path(g.host.winePrefix) / "dosdevices");
    WriteFileBytes(g.folder / "data" / "zdata_01.big", archive);
    fs::create_directory_symlink(g.folder.parent_path(), fs::path(g.host.winePrefix) / "dosdevices" / "c:");
  }
  WriteFileBytes(dir.Path("files.data"),
                 MakeBig({{"k.fsh", "new"},
                          {"\xdc.txt", "loose"},
                          {"install.exec", MakeScript({{"k.fsh", "data\\zdata_01.big", 1, 1},
                                                       {"\xdc.txt", "data\\", 0, 0}})}}));
  const std::string game = "C:\\FIFA\\";
  auto install = [&](const HostContext& host) {
    QuietUi ui;
    InstallRecordList records;
    EXPECT_TRUE(RunInstall(game, host, records, ui, dir.Path("files.data")).complete) << ui.last;
  };

  install(games[0].host);
  EXPECT_EQ(ReadFileText(games[0].folder / "data" / games[0].loose), "loose");
  EXPECT_NE(ReadFileBytes(games[0].folder / "data" / "zdata_01.big"), archive);
  EXPECT_EQ(ReadFileBytes(games[1].folder / "data" / "zdata_01.big"), archive);
  EXPECT_EQ(ListFolder(games[1].folder / "data"), (std::vector<std::string>{"zdata_01.big"}));

  install(games[1].host);
  EXPECT_EQ(ReadFileText(games[1].folder / "data" / games[1].loose), "loose");
  EXPECT_EQ(ReadHistory(game, games[0].host).size(), 1u);
  EXPECT_EQ(ReadHistory(game, games[1].host).size(), 1u);

  UndoNewest(game, games[0].host);
  EXPECT_EQ(ReadFileBytes(games[0].folder / "data" / "zdata_01.big"), archive);
  EXPECT_FALSE(fs::exists(games[0].folder / "data" / games[0].loose));
  EXPECT_TRUE(ReadHistory(game, games[0].host).empty());
  EXPECT_EQ(ReadFileText(games[1].folder / "data" / games[1].loose), "loose");
  EXPECT_EQ(ReadHistory(game, games[1].host).size(), 1u);
}

}  // namespace
}  // namespace zorbin
