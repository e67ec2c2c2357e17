// The undo of the newest install checks each archive it reads pieces of as it
// reads them, where the volume has room for every restored file at once, and
// before it writes anything where it has not: either way an archive changed
// by something else is refused with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "history/history.h"
#include "history/history_internal.h"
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
using Files = GameFiles;

class UndoReadsOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    game_ = dir_.Path("game") + "/";
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}, {"z.fsh", "Z"}}));
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"c.fsh", "CCC"}, {"d.fsh", "DDDDDD"}}));
    WriteFileBytes(dir_.Path("game/data/kits/old.txt"), std::string("old"));
    first_ = Snapshot();
    std::vector<ScriptRecord> script = {{"a.fsh", "data\\zdata_01.big", 1, 1},
                                        {"n.fsh", "data\\zdata_01.big", 1, 0},
                                        {"c.fsh", "data\\zdata_02.big", 1, 1},
                                        {"old.txt", "data\\kits\\", 0, 0}};
    std::vector<Entry> files = {{"a.fsh", "new a"}, {"n.fsh", "N"}, {"c.fsh", "cc"}, {"old.txt", "new old"}};
    files.push_back({"install.exec", MakeScript(script)});
    WriteFileBytes(dir_.Path("files.data"), MakeBig(files));
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game_, kTestHost, records, ui_, dir_.Path("files.data")).complete) << ui_.last;
    installed_ = Snapshot();
    // Room for the largest file the undo puts back, not for both archives.
    largestBack_ = std::max(first_.at("data/zdata_01.big").size(), first_.at("data/zdata_02.big").size()) +
                   history::kSpaceMargin;
  }
  void TearDown() override { SetFakeFreeBytes(std::nullopt); }

  // Every file of the game, the history's too; not the lock, whose note of
  // who holds the game (and since when) each run writes anew.
  Files Snapshot(bool history = false) { return SnapshotOfGame(dir_.Path("game"), history); }
  std::vector<std::string> TempFiles() { return TempFilesUnder(dir_.Path("game")); }

  TempDir dir_;
  std::string game_;
  QuietUi ui_;
  Files first_, installed_;
  uint64_t largestBack_ = 0;
};

TEST_F(UndoReadsOnce, AnArchiveChangedSinceIsRefusedWithNothingChanged) {
  const std::vector<uint8_t> archive = installed_.at("data/zdata_01.big");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (size_t at : {archive.size() - 1, archive.size() / 2, size_t{20}}) {
    std::vector<uint8_t> b = archive;
    b[at] ^= 0x40;
    cases.push_back({"a byte changed", b});
  }
  cases.push_back({"a byte less", std::vector<uint8_t>(archive.begin(), archive.end() - 1)});
  std::vector<uint8_t> longer = archive;
  longer.push_back('x');
  cases.push_back({"a byte more", longer});
  for (const std::optional<uint64_t> free : {std::optional<uint64_t>(), std::optional<uint64_t>(largestBack_)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (free ? ", room for one file" : ", room for all"));
      WriteFileBytes(dir_.Path("game/data/zdata_01.big"), c.bytes);
      const Files before = Snapshot(true);
      SetFakeFreeBytes(free);
      try {
        UndoNewest(game_, kTestHost);
        ADD_FAILURE() << "undo went ahead";
      } catch (const HistoryError& e) {
        const std::string said = e.what();
        EXPECT_NE(said.find("changed since that install"), std::string::npos) << said;
        EXPECT_NE(said.find("zdata_01.big"), std::string::npos) << said;
        EXPECT_EQ(said.find("zdata_02.big"), std::string::npos) << said;
      }
      SetFakeFreeBytes(std::nullopt);
      EXPECT_EQ(Snapshot(true), before);
      EXPECT_EQ(TempFiles(), std::vector<std::string>());
    }
  }
  // Put back as the install left it, the undo goes ahead.
  WriteFileBytes(dir_.Path("game/data/zdata_01.big"), archive);
  UndoNewest(game_, kTestHost);
  EXPECT_EQ(Snapshot(), first_);
}

// With room for the largest file only, each file is put back before the next
// is made; with room for all, all are made first: the same game either way.
TEST_F(UndoReadsOnce, OneFileAtATimeWhereThereIsRoomForNoMore) {
  const Files history = Snapshot(true);
  for (const std::optional<uint64_t> free : {std::optional<uint64_t>(largestBack_), std::optional<uint64_t>()}) {
    SCOPED_TRACE(free ? "room for one file" : "room for all");
    for (const auto& [rel, bytes] : history) WriteFileBytes(dir_.Path("game/" + rel), bytes);
    SetFakeFreeBytes(free);
    UndoNewest(game_, kTestHost);
    SetFakeFreeBytes(std::nullopt);
    EXPECT_EQ(Snapshot(), first_);
    EXPECT_EQ(TempFiles(), std::vector<std::string>());
    EXPECT_TRUE(ReadHistory(game_, kTestHost).empty());
  }
}

// Archives of a megabyte or more are made side by side, each on a thread of
// its own: the undo gives the same game, an archive changed since stops it
// with nothing changed and no temp file left, and a write that fails in
// either copy leaves an undo that the next run finishes.
class UndoSideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("game/data"));
    game_ = dir_.Path("game") + "/";
    const std::string big(1200 * 1024, 'b'), other(1100 * 1024, 'o');
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "AAAA"}, {"big.fsh", big}}));
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"other.fsh", other}, {"c.fsh", "CCC"}}));
    first_ = SnapshotOfGame(dir_.Path("game"), false);
    std::vector<ScriptRecord> script = {{"a.fsh", "data\\zdata_01.big", 1, 1},
                                        {"n.fsh", "data\\zdata_02.big", 1, 0}};
    WriteFileBytes(dir_.Path("files.data"),
                   MakeBig({{"a.fsh", "new a"}, {"n.fsh", "N"}, {"install.exec", MakeScript(script)}}));
    Install();
  }
  void TearDown() override { SetFaultPlan({}); }

  void Install() {
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game_, kTestHost, records, ui_, dir_.Path("files.data")).complete) << ui_.last;
  }
  std::vector<std::string> TempFiles() { return TempFilesUnder(dir_.Path("game")); }

  TempDir dir_;
  std::string game_;
  QuietUi ui_;
  Files first_;
};

TEST_F(UndoSideBySide, GivesTheGameBackOrNothingChanged) {
  for (const char* changed : {"", "data/zdata_01.big", "data/zdata_02.big"}) {
    SCOPED_TRACE(*changed ? changed : "nothing changed");
    const Files installed = SnapshotOfGame(dir_.Path("game"), true);
    if (*changed) {
      std::vector<uint8_t> bytes = installed.at(changed);
      bytes[bytes.size() / 2] ^= 0x20;
      WriteFileBytes(dir_.Path("game/") + changed, bytes);
      const Files before = SnapshotOfGame(dir_.Path("game"), true);
      try {
        UndoNewest(game_, kTestHost);
        ADD_FAILURE() << "undo went ahead";
      } catch (const HistoryError& e) {
        EXPECT_NE(std::string(e.what()).find("changed since that install"), std::string::npos) << e.what();
      }
      EXPECT_EQ(SnapshotOfGame(dir_.Path("game"), true), before);
      EXPECT_EQ(TempFiles(), std::vector<std::string>());
      WriteFileBytes(dir_.Path("game/") + changed, installed.at(changed));
    }
    UndoNewest(game_, kTestHost);
    EXPECT_EQ(SnapshotOfGame(dir_.Path("game"), false), first_);
    EXPECT_EQ(TempFiles(), std::vector<std::string>());
    Install();
  }
}

TEST_F(UndoSideBySide, AFailedWriteInEitherCopyIsFinishedByTheNextRun) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";
  // The journal's "undoing" is the first write; each archive takes two.
  for (uint64_t n = 2; n <= 5; ++n) {
    SCOPED_TRACE(n);
    SetFaultPlan({FaultPlan::Action::kFail, false, FileOp::kWrite, n});
    EXPECT_THROW(UndoNewest(game_, kTestHost), Error);
    SetFaultPlan({});
    EXPECT_TRUE(FinishInterrupted(game_, kTestHost).has_value());
    EXPECT_EQ(SnapshotOfGame(dir_.Path("game"), false), first_);
    EXPECT_EQ(TempFiles(), std::vector<std::string>());
    Install();
  }
}

}  // namespace
}  // namespace zorbin
