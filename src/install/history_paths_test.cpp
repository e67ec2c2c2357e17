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

// The player moved the data folder to another disk and left a link: the
// history accepts what the plan accepted.
TEST(HistoryPaths, AFolderThatIsALinkElsewhereIsPartOfTheGame) {
  test::TempDir dir;
  const std::string game = dir.Path("game") + "/";
  WriteFileBytes(dir.Path("other-disk/data/zdata_01.big"), std::string("planted"));
  std::filesystem::create_directories(dir.Path("game"));
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir.Path("other-disk/data"), dir.Path("game/data"), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  PlantEntry(game, 1, ".\\DATA\\zdata_01.big", HistoryState::kDone);
  const std::vector<FoundEntry> history = ReadHistory(game, test::kTestHost);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].damage, "");
  EXPECT_EQ(history[0].entry->files[0].relative, "data\\zdata_01.big");
}

// A journal of an older zorbin could list one file under two spellings, each
// line with its own writes: it reads as one file, whose last write is the one
// the file shows now, and undo takes it back.
TEST(HistoryPaths, AnOlderJournalThatListsOneFileTwiceReadsAsOneFile) {
  for (const char* now : {"second", "first"}) {
    SCOPED_TRACE(now);
    test::TempDir dir;
    const std::string game = dir.Path("game") + "/";
    WriteFileBytes(dir.Path("game/data/kits/new.txt"), std::string(now));
    const std::string folder = game + "zorbin-history/";
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> restore = MakeBig({});
    WriteFileBytes(folder + "0001.big", restore);
    HistoryEntry e;
    e.state = HistoryState::kDone;
    e.time = "2024-05-01T12:00:00Z";
    e.packName = "p.data";
    e.pack = IdOfBytes("p", 1);
    e.restore = IdOfBytes(restore.data(), restore.size());
    const ContentId first = IdOfBytes("first", 5), second = IdOfBytes("second", 6);
    e.files = {{PlannedFileKind::kLooseFile, HistoryKeep::kNothing, "data\\kits\\new.txt", std::nullopt, {first}},
               {PlannedFileKind::kLooseFile, HistoryKeep::kNothing, ".\\data\\kits\\new.txt", std::nullopt, {second}}};
    WriteFileBytes(folder + "0001.journal", FormatJournal(e));

    const std::vector<FoundEntry> history = ReadHistory(game, test::kTestHost);
    ASSERT_EQ(history.size(), 1u);
    ASSERT_EQ(history[0].damage, "");
    const std::vector<HistoryFile>& files = history[0].entry->files;
    EXPECT_EQ(files[1].sameAs, 0);
    EXPECT_EQ(files[1].relative, "data\\kits\\new.txt");
    EXPECT_TRUE(files[1].written.empty());
    ASSERT_EQ(files[0].written.size(), 2u);
    EXPECT_EQ(files[0].written.back(), std::string(now) == "first" ? first : second);
    EXPECT_EQ(WhyNotUndoable(game, test::kTestHost, history[0], true), "");
    UndoNewest(game, test::kTestHost);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("game/data/kits/new.txt")));
    EXPECT_FALSE(std::filesystem::exists(folder + "0001.journal"));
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
