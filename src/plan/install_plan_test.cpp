/*
 * Checks the plan of an install against small packs, scripts and game folders that each test
 * builds on disk. The fixture makes the game folder; its Plan helper writes and opens a pack,
 * parses the script and hands both to PlanInstall, and the tests then read the files, stretches,
 * positions and problems of the result. Indexes into the plan's files follow the order in which
 * the records first meet them, so reordering a script changes the expected numbers. A test that
 * plans more than once drops the open pack before the next call, because each call rewrites the
 * same pack file.
 */
#include "plan/install_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// The first two fill a record's third field, the last two its fourth. For a loose record the plan
// does not look at the operation, so 0 and kAdd do equally well there.
constexpr uint8_t kLoose = 0, kArchive = 1, kAdd = 0, kReplace = 1;

class InstallPlanTest : public ::testing::Test {
 protected:
  // zdata_01.big starts with two entries and zdata_02.big with one, so the first add to them lands
  // at position 2 and 1. No .bh or fifa.fat exists yet. The kits folder is made because a loose
  // file whose folder is missing is a problem. The game folder ends in a separator, as PlanInstall
  // requires, since paths are simply appended to it.
  void SetUp() override {
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"old.fsh", "o"}, {"x.fsh", "x"}}));
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"y.fsh", "y"}}));
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    game_ = dir_.Path("game") + "/";
  }

  // The pack always holds a.fsh and B.fsh beside its script, so a record naming gone.fsh is one
  // whose entry is absent. An empty `game` plans without a game folder.
  InstallPlan Plan(const std::vector<ScriptRecord>& script, const std::string& game) {
    WriteFileBytes(dir_.Path("files.data"),
                   MakeBig({{"install.exec", MakeScript(script)}, {"a.fsh", "A"}, {"B.fsh", "B"}}));
    pack_ = BigArchive::Open(dir_.Path("files.data"));
    // A test may plan several times with one fixture, so each script starts from an empty list.
    records_.clear();
    const std::string text = MakeScript(script);
    ParseInstallScript(records_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return PlanInstall(*pack_, records_, game, test::kTestHost);
  }
  InstallPlan Plan(const std::vector<ScriptRecord>& script) { return Plan(script, game_); }

  // Keeps the plan's order, so a comparison checks the order of the files as well as their names.
  static std::vector<std::string> Files(const InstallPlan& plan) {
    std::vector<std::string> out;
    for (const PlannedFile& f : plan.files) out.push_back(f.relative);
    return out;
  }
  // Keeps the order of the problems, which matters because the run stops at the first.
  static std::vector<PlanProblemKind> Kinds(const PlannedRecord& r) {
    std::vector<PlanProblemKind> out;
    for (const PlanProblem& p : r.problems) out.push_back(p.kind);
    return out;
  }

  // Members are destroyed in reverse order, so the pack object goes before the temporary folder it
  // was opened from.
  test::TempDir dir_;
  std::string game_;
  std::unique_ptr<BigArchive> pack_;
  InstallRecordList records_;
};

TEST_F(InstallPlanTest, ListsEachFileOnceAndTheStretchesInRunOrder) {
  const InstallPlan plan = Plan({{"a.fsh", "data\\zdata_01.big", kArchive, kAdd},
                                 {"B.fsh", "data\\zdata_02.big", kArchive, kAdd},
                                 // Another spelling of the first archive: a stretch of its own,
                                 // but the same file.
                                 {"a.fsh", "DATA\\ZDATA_01.BIG", kArchive, kReplace},
                                 {"b.fsh", "DATA\\ZDATA_01.BIG", kArchive, 2},
                                 {"a.fsh", "data\\kits\\", kLoose, 0},
                                 {"A.FSH", "data\\KITS\\", kLoose, 0}});
  ASSERT_TRUE(plan.ok());
  // Each archive is followed by its .bh, because the plan adds the index when it first reads the
  // archive. The file table is added after the last record.
  EXPECT_EQ(Files(plan), (std::vector<std::string>{"data\\zdata_01.big", "data\\zdata_01.bh",
                                                   "data\\zdata_02.big", "data\\zdata_02.bh",
                                                   "data\\kits\\a.fsh", "data\\fifa.fat"}));
  EXPECT_TRUE(plan.files[0].existsNow);
  EXPECT_FALSE(plan.files[1].existsNow);
  // Counted when the archive is read, so the entry added by record 0 is not included.
  EXPECT_EQ(plan.files[0].originalCount, 2);
  EXPECT_EQ(plan.files[0].headerIndex, 1);
  // Three stretches for two archives: stretches compare the bytes of the targets, files compare
  // identities.
  ASSERT_EQ(plan.stretches.size(), 3u);
  EXPECT_EQ(plan.stretches[0].file, 0);
  EXPECT_EQ(plan.stretches[1].file, 2);
  // Record 3 does nothing but closes the third stretch; the archive is written after it.
  EXPECT_EQ(plan.stretches[2].first, 2u);
  EXPECT_EQ(plan.stretches[2].last, 3u);
  EXPECT_EQ(plan.records[3].action, PlanAction::kNothing);
  EXPECT_EQ(plan.records[3].relative, "");
  // The replace in the second stretch of zdata_01 finds what the first one added.
  EXPECT_EQ(plan.records[2].replacedPosition, 2);
  EXPECT_EQ(plan.records[4].file, plan.records[5].file);
  EXPECT_EQ(plan.records[5].relative, "data\\KITS\\a.fsh");  // named after the pack's entry
}

TEST_F(InstallPlanTest, ProblemsInTheOrderTheRunMeetsThem) {
  // This file exists but cannot be read as an archive, while zdata_09.big does not exist; both
  // count as unreadable.
  WriteFileBytes(dir_.Path("game/data/zdata_03.big"), std::string("BIGF damaged"));
  const InstallPlan plan = Plan({{"gone.fsh", "data\\zdata_09.big", kArchive, kAdd},
                                 {"a.fsh", "data\\zdata_09.big", kArchive, kReplace},
                                 {"a.fsh", "data\\zdata_01.big", kArchive, kReplace},
                                 {"a.fsh", "data\\zdata_03.big", kArchive, kAdd},
                                 {"a.fsh", "nofolder\\", kLoose, 0},
                                 {"a.fsh", "data\\kits\\..\\..\\..\\", kLoose, 0},
                                 {"a.fsh", "data\\zdata_01.big\\", kArchive, kAdd},
                                 {"a.fsh", "", kArchive, kAdd},
                                 {"gone.fsh", "..\\", kLoose, 0},
                                 {"a.fsh", "C:\\abs", kArchive, 2}});
  using K = PlanProblemKind;
  // The archive is opened before the entry is looked for in the pack, hence this order.
  EXPECT_EQ(Kinds(plan.records[0]), (std::vector<K>{K::kArchiveUnreadable, K::kNotInPack}));
  EXPECT_EQ(Kinds(plan.records[1]), (std::vector<K>{}));  // the run never gets past record 0
  // The pack has a.fsh, but zdata_01.big holds only old.fsh and x.fsh, and no earlier record adds
  // it there.
  EXPECT_EQ(Kinds(plan.records[2]), (std::vector<K>{K::kNoEntryToReplace}));
  EXPECT_EQ(Kinds(plan.records[3]), (std::vector<K>{K::kArchiveUnreadable}));
  EXPECT_EQ(Kinds(plan.records[4]), (std::vector<K>{K::kNoFolder}));
  EXPECT_EQ(Kinds(plan.records[5]), (std::vector<K>{K::kUnsafePath}));
  EXPECT_EQ(Kinds(plan.records[6]), (std::vector<K>{K::kUnsafePath}));
  EXPECT_EQ(Kinds(plan.records[7]), (std::vector<K>{K::kUnsafePath}));
  // Nothing is written for these two, so there is no path to refuse.
  EXPECT_EQ(Kinds(plan.records[8]), (std::vector<K>{K::kNotInPack}));
  // An archive record with another operation is left before its path is checked, so even an
  // absolute target raises nothing.
  EXPECT_EQ(Kinds(plan.records[9]), (std::vector<K>{}));
  // Records 0, 2, 3 and 4 have problems too, but not with their paths.
  EXPECT_EQ(plan.FirstUnsafeRecord(), 5);
  // The plan's own words do not name the archive here, so the name must come from the error that
  // was caught.
  EXPECT_NE(plan.records[3].problems[0].detail.find("zdata_03.big"), std::string::npos);
}

// A replace finds the first entry of its name ignoring ASCII case, among the
// archive's own and those that earlier records added, as the run will.
TEST_F(InstallPlanTest, AReplaceFindsTheFirstEntryOfItsName) {
  // The positions are y.fsh 0, A.FSH 1, a.fsh 2 and the name with a byte outside ASCII 3.
  WriteFileBytes(dir_.Path("game/data/zdata_02.big"),
                 MakeBig({{"y.fsh", "y"}, {"A.FSH", "1"}, {"a.fsh", "2"}, {"\xC1.fsh", "3"}}));
  const InstallPlan plan = Plan({{"a.fsh", "data\\zdata_02.big", kArchive, kReplace},
                                 {"b.fsh", "data\\zdata_02.big", kArchive, kReplace},
                                 {"B.FSH", "data\\zdata_01.big", kArchive, kAdd},
                                 {"a.fsh", "data\\zdata_01.big", kArchive, kAdd},
                                 {"b.fsh", "data\\zdata_01.big", kArchive, kReplace},
                                 {"A.fsh", "data\\zdata_01.big", kArchive, kReplace},
                                 {"a.fsh", "data\\zdata_02.big", kArchive, kAdd},
                                 {"a.fsh", "data\\zdata_02.big", kArchive, kReplace}});
  using K = PlanProblemKind;
  // A.FSH at 1 comes before the exact spelling at 2, so it wins.
  EXPECT_EQ(plan.records[0].replacedPosition, 1);
  EXPECT_EQ(Kinds(plan.records[1]), (std::vector<K>{K::kNoEntryToReplace}));
  // The archive had entries 0 and 1; record 2 adds B.FSH at 2 and record 3 adds a.fsh at 3, where
  // records 4 and 5 find them.
  EXPECT_EQ(plan.records[4].replacedPosition, 2);
  EXPECT_EQ(plan.records[5].replacedPosition, 3);
  // Record 6 has added another a.fsh at 4, but the entry at 1 is still the first. The state of
  // zdata_02.big is carried over the records for zdata_01.big in between.
  EXPECT_EQ(plan.records[7].replacedPosition, 1);
  EXPECT_EQ(plan.files[static_cast<size_t>(plan.records[0].file)].originalCount, 4);
  EXPECT_EQ(plan.files[static_cast<size_t>(plan.records[2].file)].originalCount, 2);
  // The sum shows that record 1 has the only problem, so the other replaces found their entries.
  int problems = 0;
  for (const PlannedRecord& r : plan.records) problems += static_cast<int>(r.problems.size());
  EXPECT_EQ(problems, 1);
}

TEST_F(InstallPlanTest, WithoutAGameOnlyThePackIsJudged) {
  const InstallPlan plan = Plan({{"a.fsh", "data\\zdata_09.big", kArchive, kReplace},
                                 {"a.fsh", "nofolder\\", kLoose, 0},
                                 {"gone.fsh", "data\\zdata_01.big", kArchive, kAdd}},
                                "");
  // Neither zdata_09.big nor nofolder exists, but without a game folder nothing on disk is looked
  // at.
  EXPECT_TRUE(plan.records[0].problems.empty());
  EXPECT_TRUE(plan.records[1].problems.empty());
  ASSERT_EQ(plan.records[2].problems.size(), 1u);
  EXPECT_EQ(plan.records[2].problems[0].kind, PlanProblemKind::kNotInPack);
  // Even the file table is left out, as there is no folder to write it in.
  EXPECT_TRUE(plan.files.empty());
  EXPECT_TRUE(plan.stretches.empty());
}

}  // namespace
}  // namespace zorbin

namespace zorbin {
namespace {

// The install history is zorbin's alone: however a pack spells a place in it,
// the plan refuses the record before anything is written.
TEST_F(InstallPlanTest, RefusesEveryWriteThatLeadsIntoTheHistoryFolder) {
  std::filesystem::create_directories(dir_.Path("game/zorbin-history"));
  std::error_code ec;
  // With an error code the call does not throw, so a system that refuses links still runs the
  // other cases.
  std::filesystem::create_directory_symlink(dir_.Path("game/zorbin-history"), dir_.Path("game/data/kept"), ec);
  struct Case {
    // For a loose record the target is a prefix to which the entry's name is added; for an archive
    // record it is the whole path, so "zorbin-history" there names the folder itself.
    const char* target;
    uint8_t inArchive;
  };
  std::vector<Case> cases = {
      {"zorbin-history\\", kLoose},          {".\\zorbin-history\\", kLoose},
      {".\\.\\zorbin-history\\", kLoose},    {"ZORBIN-History\\", kLoose},
      {"zorbin-history/", kLoose},           {"zorbin-history", kArchive},
      {"Zorbin-History\\0002.big", kArchive},
  };
  if (!ec) {
    // A link on the way (POSIX here; junctions on Windows resolve the same way).
    cases.push_back({"data\\kept\\", kLoose});
    // Here the letter case differs and a link is followed, so the text alone does not show where
    // the path leads.
    cases.push_back({"data\\KEPT\\0002.big", kArchive});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    pack_.reset();  // Windows: the pack is rewritten for each case
    const InstallPlan plan = Plan({{"a.fsh", c.target, c.inArchive, kAdd}});
    // Stops here when the list is empty, since the next line reads its first element.
    ASSERT_FALSE(plan.records[0].problems.empty());
    EXPECT_EQ(plan.records[0].problems[0].kind, PlanProblemKind::kUnsafePath);
    EXPECT_EQ(plan.FirstUnsafeRecord(), 0);
  }
  // A name that only begins like it is another folder.
  std::filesystem::create_directories(dir_.Path("game/zorbin-history2"));
  pack_.reset();
  const InstallPlan near = Plan({{"a.fsh", "zorbin-history2\\", kLoose, kAdd}});
  EXPECT_EQ(near.FirstUnsafeRecord(), -1);
}

}  // namespace
}  // namespace zorbin

namespace zorbin {
namespace {

// Two records that name one file, in any spelling, are one file of the plan,
// named by its identity; verify and `pack show` say which records and
// spellings.
TEST_F(InstallPlanTest, RecordsThatNameOneFileInTwoSpellingsAreOneFile) {
  for (const char* spelling : {".\\data\\kits\\", "data\\\\kits\\", "DATA\\KITS\\", "data/kits/", ".//data/./kits\\"}) {
    // Both rounds expect the same note: a spelling is recorded as soon as its path is accepted,
    // before the plan asks whether there is a game.
    for (const std::string& game : {game_, std::string()}) {
      SCOPED_TRACE(std::string(spelling) + (game.empty() ? " without a game" : ""));
      pack_.reset();
      const InstallPlan plan = Plan({{"a.fsh", "data\\kits\\", kLoose, 0},
                                     {"a.fsh", spelling, kLoose, 0},
                                     {"a.fsh", "data\\zdata_01.big", kArchive, kAdd},
                                     {"B.fsh", std::string(spelling) + "..\\zdata_01.big", kArchive, kAdd}},
                                    game);
      EXPECT_EQ(plan.records[3].problems.size(), 1u);  // ".." is refused whatever it leads to
      if (!game.empty()) {
        EXPECT_EQ(Files(plan), (std::vector<std::string>{"data\\kits\\a.fsh", "data\\zdata_01.big",
                                                         "data\\zdata_01.bh", "data\\fifa.fat"}));
        EXPECT_EQ(plan.records[0].file, plan.records[1].file);
        // The path is built from the file's identity, not from the spelling of either record.
        EXPECT_EQ(plan.files[0].path, game_ + "data\\kits\\a.fsh");
      }
      EXPECT_EQ(plan.records[1].relative, std::string(spelling) + "a.fsh");
      // There is no note for zdata_01.big: record 3's path was refused, so its spelling was not
      // recorded, and a file with a single spelling is dropped from the list.
      EXPECT_EQ(SameFileNotes(plan),
                (std::vector<std::string>{"record 0 \"data\\kits\\a.fsh\" and record 1 \"" + std::string(spelling) +
                                          "a.fsh\" name one file, data\\kits\\a.fsh: it is written once for each, "
                                          "and the later write is what stays"}));
    }
  }
  pack_.reset();
  // Record 3 repeats the spelling of record 0, so the note below lists three spellings, each with
  // the first record that uses it.
  const InstallPlan archives = Plan({{"a.fsh", "data\\zdata_01.big", kArchive, kAdd},
                                     {"B.fsh", "DATA\\ZDATA_01.BIG", kArchive, kAdd},
                                     {"a.fsh", ".\\data\\zdata_01.big", kArchive, kReplace},
                                     {"a.fsh", "data\\zdata_01.big", kArchive, kReplace}});
  EXPECT_EQ(SameFileNotes(archives),
            (std::vector<std::string>{"record 0 \"data\\zdata_01.big\", record 1 \"DATA\\ZDATA_01.BIG\" and "
                                      "record 2 \".\\data\\zdata_01.big\" name one file, data\\zdata_01.big: each "
                                      "record changes it in turn, as the script orders them"}));
  // No two neighbouring targets are equal byte for byte, so each record opens a stretch of its own
  // although the file is the same.
  EXPECT_EQ(archives.stretches.size(), 4u);
}

// A link inside the game folder that leads elsewhere (the data folder on
// another disk) is part of the game; one that leads back up to the game
// folder or above is ".." by another name.
TEST_F(InstallPlanTest, ALinkElsewhereIsPartOfTheGameOneBackUpIsRefused) {
  std::filesystem::create_directories(dir_.Path("other-disk/kits"));
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir_.Path("other-disk/kits"), dir_.Path("game/data/moved"), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  // "up" leads to the folder above the game and "same" to the game folder itself; neither target
  // contains "..", so only following the links shows it.
  std::filesystem::create_directory_symlink(dir_.path(), dir_.Path("game/data/up"), ec);
  std::filesystem::create_directory_symlink(dir_.Path("game"), dir_.Path("game/data/same"), ec);
  ASSERT_FALSE(ec) << ec.message();
  const InstallPlan plan = Plan({{"a.fsh", "data\\moved\\", kLoose, 0},
                                 {"a.fsh", "data\\up\\", kLoose, 0},
                                 {"a.fsh", "data\\same\\", kLoose, 0}});
  EXPECT_TRUE(plan.records[0].problems.empty());
  // The identity keeps the link's name and does not show where the link leads.
  EXPECT_EQ(plan.files[static_cast<size_t>(plan.records[0].file)].relative, "data\\moved\\a.fsh");
  for (size_t i : {1u, 2u}) {
    // A refused path ends the judgement of a loose record, so no problem about its folder is
    // added.
    ASSERT_EQ(plan.records[i].problems.size(), 1u) << i;
    EXPECT_EQ(plan.records[i].problems[0].kind, PlanProblemKind::kUnsafePath);
  }
}

}  // namespace
}  // namespace zorbin
