#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "install/history.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Writes entry `number` of the game's history as a hostile pack could, with a
// right check line and restore data that would put "planted" over `relative`.
void PlantEntry(const std::string& game, int number, const std::string& relative,
                HistoryState state = HistoryState::kBegun) {
  char stem[32];
  std::snprintf(stem, sizeof stem, "%04d", number);
  const std::string folder = game + "zorbin-history/";
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> restore = MakeBig({{"0\\whole", "planted"}});
  WriteFileBytes(folder + stem + ".big", restore);
  HistoryEntry e;
  e.state = state;
  e.time = "2024-05-01T12:00:00Z";
  e.packName = "p.data";
  e.pack = IdOfBytes("p", 1);
  e.restore = IdOfBytes(restore.data(), restore.size());
  HistoryFile f{PlannedFileKind::kLooseFile, HistoryKeep::kWhole, relative, IdOfBytes("planted", 7),
                {IdOfBytes("mine", 4)}};
  e.files = {f};
  WriteFileBytes(folder + stem + ".journal", FormatJournal(e));
}

// A journal is acted on only when every path in it passes the pack path rule
// and leads inside the game folder and outside the history: else the entry is
// damaged and no command touches a file for it.
TEST(HistoryPaths, AnEntryWhosePathsLeadOutIsDamagedForEveryCommand) {
  test::TempDir dir;
  const std::string game = dir.Path("game") + "/";
  WriteFileBytes(dir.Path("victim.txt"), std::string("mine"));
  WriteFileBytes(dir.Path("game/data/zdata_01.big"), std::string("mine"));
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir.path(), dir.Path("game/out"), ec);
  std::vector<std::string> paths = {"..\\victim.txt", "data\\..\\..\\victim.txt", "C:\\victim.txt",
                                    "\\victim.txt", "zorbin-history\\0001.big", ".\\ZORBIN-HISTORY\\x"};
  if (!ec) paths.push_back("out\\victim.txt");
  for (const std::string& relative : paths) {
    SCOPED_TRACE(relative);
    std::filesystem::remove_all(dir.Path("game/zorbin-history"));
    PlantEntry(game, 1, "data\\zdata_01.big", HistoryState::kDone);
    PlantEntry(game, 2, relative);
    const std::vector<FoundEntry> history = ReadHistory(game, test::kTestHost);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_NE(history[1].damage, "");
    EXPECT_THROW(FinishInterrupted(game, test::kTestHost), HistoryError);
    EXPECT_THROW(UndoNewest(game, test::kTestHost), HistoryError);
    EXPECT_NE(WhyNotUndoable(game, test::kTestHost, history[1], true), "");
    EXPECT_EQ(ReadFileText(dir.Path("victim.txt")), "mine");
    EXPECT_EQ(ReadFileText(dir.Path("game/data/zdata_01.big")), "mine");
    EXPECT_TRUE(std::filesystem::exists(dir.Path("game/zorbin-history/0002.journal")));
  }
}

// Entry numbers are numbers, of any length: 1000000 comes after 999999.
TEST(HistoryPaths, EntryNumbersOfAnyLengthAreReadInOrder) {
  test::TempDir dir;
  const std::string game = dir.Path("game") + "/";
  WriteFileBytes(dir.Path("game/data/a.txt"), std::string("mine"));
  for (int n : {1000000, 999999, 12, 10000000})
    PlantEntry(game, n, "data\\a.txt", HistoryState::kDone);
  std::vector<int> numbers;
  for (const FoundEntry& f : ReadHistory(game, test::kTestHost)) numbers.push_back(f.number);
  EXPECT_EQ(numbers, (std::vector<int>{12, 999999, 1000000, 10000000}));
}

}  // namespace
}  // namespace zorbin
