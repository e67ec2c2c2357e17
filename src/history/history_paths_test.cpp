#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "history/history.h"
#include "install/install_run.h"
#include "platform/atomic_file.h"
#include "platform/fault.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/game_snapshot.h"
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

// The journal of a newer format at `stem`, its check line as the newer zorbin
// may write it.
void PlantNewer(const std::string& game, const std::string& stem, int format) {
  const std::string folder = game + "zorbin-history/";
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder + stem + ".big", MakeBig({{"0\\whole", "x"}}));
  WriteFileBytes(folder + stem + ".journal",
                 "zorbin-history " + std::to_string(format) + "\nstate done\nshelf 4 a\ncheck 1234\n");
}

class HandMadeHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", std::string(4096, 'A')}, {"b.fsh", "B"}}));
    WriteFileBytes(dir_.Path("game/data/a.txt"), std::string("mine"));
  }
  bool Install(const std::string& entry, const std::string& bytes) {
    const std::vector<test::ScriptRecord> script = {{entry, "data\\zdata_01.big", 1, 1}};
    WriteFileBytes(dir_.Path("files.data"), MakeBig({{entry, bytes}, {"install.exec", MakeScript(script)}}));
    InstallRecordList records;
    return RunInstall(game_, test::kTestHost, records, ui_, dir_.Path("files.data")).complete;
  }
  // Every file of the game, the history's included (not the lock file).
  test::GameFiles Snapshot() { return test::SnapshotOfGame(dir_.Path("game"), true); }
  std::string Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const HistoryError& e) {
      return e.what();
    }
    return "";
  }
  test::TempDir dir_;
  const std::string game_ = dir_.Path("game") + "/";
  test::QuietUi ui_;
};

// An entry numbered beyond the last number (which no zorbin writes) is the
// newest, damaged: the next install is not numbered after it by wrapping
// round, and plain undo takes back nothing else. The last number itself is
// an entry, after which an install refuses to number a new one.
TEST_F(HandMadeHistory, EntryNumbersOfAnySizeNeitherWrapNorOverflow) {
  const struct {
    const char* stem;
    bool entry;  // a sound entry (the last number), else damaged
    const char* refusal;
  } cases[] = {
      {"2147483647", false, "beyond 999999999"},
      {"99999999999999999999", false, "beyond 999999999"},
      {"1000000000", false, "beyond 999999999"},
      {"999999999", true, "highest number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    std::filesystem::remove_all(dir_.Path("game/zorbin-history"));
    SetUp();
    ASSERT_TRUE(Install("b.fsh", "first")) << ui_.last;
    if (c.entry) PlantEntry(game_, 999999999, "data\\a.txt", HistoryState::kDone);
    else PlantNewer(game_, c.stem, 1);
    const std::vector<FoundEntry> history = ReadHistory(game_, test::kTestHost);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(EntryLabel(history.back()), std::string("#") + c.stem);
    EXPECT_EQ(history.back().damage.empty(), c.entry) << history.back().damage;
    const auto before = Snapshot();
    EXPECT_FALSE(Install("b.fsh", "second"));
    EXPECT_NE(ui_.last.find(c.refusal), std::string::npos) << ui_.last;
    EXPECT_EQ(Snapshot(), before);
    if (c.entry) {
      EXPECT_NO_THROW(UndoNewest(game_, test::kTestHost));
      EXPECT_EQ(ReadFileText(dir_.Path("game/data/a.txt")), "planted");
      EXPECT_EQ(ReadHistory(game_, test::kTestHost).size(), 1u);
    } else {
      const std::string refusal = Refusal([&] { UndoNewest(game_, test::kTestHost); });
      EXPECT_NE(refusal.find(std::string(c.stem) + ".journal"), std::string::npos) << refusal;
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

// An entry of a newer format is never acted on and never called damaged, in
// every command's words; an older one beside it is read as before.
TEST_F(HandMadeHistory, ANewerFormatIsNamedAsSuchNotAsDamage) {
  ASSERT_TRUE(Install("b.fsh", "first")) << ui_.last;
  PlantNewer(game_, "0002", 2);
  const auto before = Snapshot();
  const std::vector<FoundEntry> history = ReadHistory(game_, test::kTestHost);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].damage, "");
  EXPECT_TRUE(history[1].newer);
  const std::string newer = "made by a newer zorbin (format 2): use that version";
  const std::vector<std::string> said = {
      NewestEntryDamaged(history)->what(), DescribeInterrupted(history).value_or(""),
      WhyNotUndoable(game_, test::kTestHost, history[1], true), WhyUnusable(history[1]),
      Refusal([&] { FinishInterrupted(game_, test::kTestHost); }),
      Refusal([&] { UndoNewest(game_, test::kTestHost); })};
  for (const std::string& text : said) {
    EXPECT_NE(text.find(newer), std::string::npos) << text;
    EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
  }
  EXPECT_FALSE(Install("b.fsh", "second"));
  EXPECT_NE(ui_.last.find(newer), std::string::npos) << ui_.last;
  EXPECT_EQ(Snapshot(), before);
}

// A "begun" entry whose restore layout asks for far more than the archive
// holds, or for more room than the volume has, is refused before its
// roll-back writes a byte; with the room there, the roll-back is done.
TEST_F(HandMadeHistory, ARollBackChecksTheSizesItIsAskedForBeforeItWrites) {
  const auto untouched = Snapshot();
  const std::string journal = dir_.Path("game/zorbin-history/0001.journal");
  const std::string restorePath = dir_.Path("game/zorbin-history/0001.big");
  enum { kAsInstalled, kLayoutBeyondTheArchive, kLayoutRepeatsAnEntry } kinds[] = {
      kAsInstalled, kLayoutBeyondTheArchive, kLayoutRepeatsAnEntry};
  for (auto kind : kinds) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(dir_.Path("game"));
    SetUp();
    ASSERT_TRUE(Install("b.fsh", "new b")) << ui_.last;
    const HistoryEntry done = ParseJournal(ReadFileText(journal), "0001");
    const std::vector<uint8_t> restore = ReadFileBytes(restorePath);
    size_t archive = 0;
    while (archive < done.files.size() && done.files[archive].keep != HistoryKeep::kPieces) ++archive;
    ASSERT_LT(archive, done.files.size());
    HistoryEntry begun = done;
    begun.state = HistoryState::kBegun;
    std::vector<uint8_t> bytes = restore;
    if (kind != kAsInstalled) {
      // 8 MB laid out from entry 0 of the archive (4 KB), or from beyond it.
      RestoreLayout layout;
      layout.oldLength = 8u << 20;
      for (uint32_t i = 0; i < 2048; ++i)
        layout.segments.push_back({true, 4096, kind == kLayoutRepeatsAnEntry ? 0u : i, 0});
      const std::vector<uint8_t> laid = FormatLayout(layout);
      const std::string k = std::to_string(archive);
      bytes = MakeBig({{k + "\\layout", std::string(laid.begin(), laid.end())}, {k + "\\bytes", ""}});
      begun.files[archive].before = ContentId::FromText(std::to_string(8u << 20) + ":" + std::string(32, 'a'));
    }
    WriteFileBytes(restorePath, bytes);
    begun.restore = IdOfBytes(bytes.data(), bytes.size());
    WriteFileBytes(journal, FormatJournal(begun));
    const auto before = Snapshot();
    // Too little room: 8 MB or the archive's few KB, 100 bytes free.
    SetFakeFreeBytes(100);
    std::string refusal = Refusal([&] { FinishInterrupted(game_, test::kTestHost); });
    SetFakeFreeBytes(std::nullopt);
    EXPECT_NE(refusal, "");
    EXPECT_EQ(Snapshot(), before) << refusal;
    if (kind == kAsInstalled) {
      EXPECT_NE(refusal.find("100 bytes are free"), std::string::npos) << refusal;
      EXPECT_NO_THROW(FinishInterrupted(game_, test::kTestHost));
      EXPECT_EQ(Snapshot(), untouched);
      continue;
    }
    refusal = Refusal([&] { FinishInterrupted(game_, test::kTestHost); });
    EXPECT_NE(refusal.find("asks for more of the archive than it holds"), std::string::npos) << refusal;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(test::TempFilesUnder(dir_.Path("game")), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace zorbin
