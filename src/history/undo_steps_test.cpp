// The steps every front runs to take an install back (undo.h): the same
// answer before (CheckUndoNow) as the undo itself gives, a cut-off run
// finished as the whole of an undo, and whether a failed one left the game
// half undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "history/history_internal.h"
#include "history/undo.h"
#include "history/undo_plan.h"
#include "install/install_run.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/game_snapshot.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

using Files = GameFiles;

struct Pack {
  std::string name;
  std::vector<ScriptRecord> script;
  std::vector<Entry> entries;
};

const Pack kLeague{"league.data",
                   {{"a.fsh", "data\\zdata_01.big", 1, 1}, {"n1.fsh", "data\\zdata_01.big", 1, 0},
                    {"k1.txt", "data\\kits\\", 0, 0}},
                   {{"a.fsh", "league a"}, {"n1.fsh", "league new"}, {"k1.txt", "k1"}}};
// Leaves the league's install alone.
const Pack kOther{"other.data", {{"b.fsh", "data\\zdata_01.big", 1, 1}}, {{"b.fsh", "other b"}}};
// Builds on the league's install: replaces the entry it added.
const Pack kFix{"fix.data", {{"n1.fsh", "data\\zdata_01.big", 1, 1}}, {{"n1.fsh", "fixed"}}};

class UndoSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}}));
  }

  Files Snapshot() { return SnapshotOfGame(dir_.Path("game")); }

  void Install(const Pack& p) {
    std::vector<Entry> entries = p.entries;
    entries.push_back({"install.exec", MakeScript(p.script)});
    WriteFileBytes(dir_.Path(p.name), MakeBig(entries));
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game_, kTestHost, records, ui_, dir_.Path(p.name)).complete) << p.name << ": " << ui_.last;
  }

  // The newest entry's journal rewritten in `state`, as a run cut off leaves it.
  void NewestLeftIn(HistoryState state) {
    const std::vector<FoundEntry> history = ReadHistory(game_, kTestHost);
    HistoryEntry e = *history.back().entry;
    e.state = state;
    history::WriteJournal(history.back().journalPath, kTestHost, e);
  }

  TempDir dir_;
  const std::string game_ = dir_.Path("game") + "/";
  QuietUi ui_;
};

// What CheckUndoNow says beforehand is what the undo refuses with, and when
// it says nothing the undo goes ahead.
TEST_F(UndoSteps, TheCheckBeforeIsTheUndosOwn) {
  const struct {
    const char* what;
    std::vector<Pack> installs;
    int number;         // 0: the newest
    bool changeLoose;   // another program writes data/kits/k1.txt first
    const char* named;  // in the refusal; nullptr: it goes ahead
  } cases[] = {
      {"the newest", {kLeague, kOther}, 0, false, nullptr},
      {"an older one nothing builds on", {kLeague, kOther}, 1, false, nullptr},
      {"an older one a later install builds on", {kLeague, kFix}, 1, false, "replaced n1.fsh in data\\zdata_01.big"},
      {"the newest, changed since", {kOther, kLeague}, 0, true, "k1.txt"},
      {"an older one, changed since", {kLeague, kOther}, 1, true, "k1.txt"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_.Path("game"));
    SetUp();
    for (const Pack& p : c.installs) Install(p);
    if (c.changeLoose) WriteFileBytes(dir_.Path("game/data/kits/k1.txt"), std::string("edited"));
    const UndoCheck check = CheckUndoNow(game_, kTestHost, ReadHistory(game_, kTestHost), c.number);
    EXPECT_FALSE(check.forNow) << c.what;
    const Files before = Snapshot();
    std::string refused;
    try {
      Undo(game_, kTestHost, c.number, nullptr);
    } catch (const HistoryError& e) {
      refused = e.cause();
    }
    EXPECT_EQ(check.why, refused) << c.what;
    if (c.named == nullptr) {
      EXPECT_EQ(refused, "") << c.what;
    } else {
      EXPECT_NE(refused.find(c.named), std::string::npos) << c.what << ": " << refused;
      EXPECT_EQ(Snapshot(), before) << c.what;
    }
  }
}

// A run cut off is finished as the first step, and the undo stops there: the
// game is as before the cut-off install, the install before it still in the
// history, and the next time there is nothing to finish.
TEST_F(UndoSteps, FinishingACutOffRunIsTheWholeUndo) {
  for (const HistoryState state : {HistoryState::kBegun, HistoryState::kUndoing}) {
    std::filesystem::remove_all(dir_.Path("game"));
    SetUp();
    Install(kLeague);
    const Files afterFirst = Snapshot();
    Install(kOther);
    NewestLeftIn(state);
    EXPECT_EQ(UndoLeftHalfDone(game_, kTestHost), state == HistoryState::kUndoing);
    const std::optional<std::string> note = FinishBeforeUndo(game_, kTestHost);
    ASSERT_TRUE(note.has_value());
    EXPECT_NE(note->find(state == HistoryState::kBegun ? "rolled back the interrupted install of"
                                                       : "finished the interrupted undo of"),
              std::string::npos)
        << *note;
    EXPECT_EQ(Snapshot(), afterFirst);
    const std::vector<FoundEntry> history = ReadHistory(game_, kTestHost);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].entry->packName, "league.data");
    EXPECT_FALSE(FinishBeforeUndo(game_, kTestHost).has_value());
    EXPECT_FALSE(UndoLeftHalfDone(game_, kTestHost));
  }
}

// An undo of an older install past its commit is half done too; one still
// staging is not.
TEST_F(UndoSteps, AnUndoPlanPastItsCommitIsHalfDone) {
  Install(kLeague);
  Install(kOther);
  for (const bool committed : {false, true}) {
    history::UndoPlan plan;
    plan.entry = 1;
    plan.committed = committed;
    history::WritePlan(game_, kTestHost, plan);
    EXPECT_EQ(UndoLeftHalfDone(game_, kTestHost), committed);
  }
}

}  // namespace
}  // namespace zorbin
