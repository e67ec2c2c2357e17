// An undo from the middle of the history leaves a file in place when the
// later installs made it, byte for byte, what it is without the install
// taken back, and rewrites it otherwise; either way the game is the later
// installs onto the untouched game, and the history still takes the rest off.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "history/undo.h"
#include "install/install_run.h"
#include "testsupport/big_builder.h"
#include "testsupport/game_snapshot.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

struct Pack {
  std::string name;
  std::vector<ScriptRecord> script;
  std::vector<Entry> entries;
};

// Replaces a.fsh in the first archive, adds a loose file.
const Pack kLeague{"league.data",
                   {{"a.fsh", "data\\zdata_01.big", 1, 1}, {"k1.txt", "data\\kits\\", 0, 0}},
                   {{"a.fsh", "league a"}, {"k1.txt", "k1"}}};
// Replaces a.fsh again: the league's change to the archive is all gone.
const Pack kOver{"over.data", {{"a.fsh", "data\\zdata_01.big", 1, 1}}, {{"a.fsh", "over a"}}};
// Replaces b.fsh only: the league's a.fsh stays under it.
const Pack kOther{"other.data", {{"b.fsh", "data\\zdata_01.big", 1, 1}}, {{"b.fsh", "other b"}}};
// Replaces a.fsh with bytes of the same length as the archive's own.
const Pack kSameSize{"same.data", {{"a.fsh", "data\\zdata_01.big", 1, 1}}, {{"a.fsh", "WXYZ"}}};

class UndoKept : public ::testing::Test {
 protected:
  std::string MakeGame(const std::string& name) {
    std::filesystem::create_directories(dir_.Path(name + "/data/kits"));
    WriteFileBytes(dir_.Path(name + "/data/zdata_01.big"), MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}}));
    return dir_.Path(name) + "/";
  }

  void Install(const std::string& game, const Pack& p) {
    std::vector<Entry> entries = p.entries;
    entries.push_back({"install.exec", MakeScript(p.script)});
    WriteFileBytes(dir_.Path(p.name), MakeBig(entries));
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game, kTestHost, records, ui_, dir_.Path(p.name)).complete) << p.name << ": " << ui_.last;
  }

  TempDir dir_;
  QuietUi ui_;
};

TEST_F(UndoKept, AnArchiveTheLaterInstallsRemadeIsLeftInPlaceAnyOtherRewritten) {
  const struct {
    const char* what;
    Pack later;
    bool kept;  // the archive is the very file it was before the undo
  } cases[] = {
      {"a later pack replaced all the league changed", kOver, true},
      {"a later pack replaced another entry", kOther, false},
      {"a later pack replaced it with bytes as long as the untouched ones", kSameSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("game-") + c.later.name;
    const std::string game = MakeGame(name);
    const std::string expected = MakeGame(name + "-expected");
    const GameFiles untouched = SnapshotOfGame(game);
    Install(game, kLeague);
    Install(game, c.later);
    Install(expected, c.later);
    // A second name of the archive as it is: whether the undo replaced it.
    const std::filesystem::path watch = dir_.Path(name + "-watch.big");
    std::error_code linked;
    std::filesystem::create_hard_link(game + "data/zdata_01.big", watch, linked);

    const std::vector<FoundEntry> history = ReadHistory(game, kTestHost);
    ASSERT_EQ(history.size(), 2u);
    const std::string said = UndoInstall(game, kTestHost, history[0].number);
    EXPECT_NE(said.find("undid install #" + std::to_string(history[0].number)), std::string::npos) << said;
    EXPECT_EQ(SnapshotOfGame(game), SnapshotOfGame(expected));
    if (!linked) {
      EXPECT_EQ(std::filesystem::equivalent(watch, game + "data/zdata_01.big"), c.kept);
    }

    // The history left fits the game: the later pack comes off too.
    const std::vector<FoundEntry> rest = ReadHistory(game, kTestHost);
    ASSERT_EQ(rest.size(), 1u);
    UndoInstall(game, kTestHost, rest[0].number);
    EXPECT_EQ(SnapshotOfGame(game), untouched);
  }
}

}  // namespace
}  // namespace zorbin
