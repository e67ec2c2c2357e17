/*
 * Runs installs on a small game folder and checks which pack then counts as a repeat, and how the
 * doubling is worded. Install and Find both use whatever pack_ names at that moment, so a test
 * switches packs by changing it.
 */
#include "history/repeat_install.h"

#include <gtest/gtest.h>

#include "history/game_lock.h"
#include "install/install_run.h"
#include "testsupport/install_fixture.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

class RepeatInstallTest : public InstallFixture {
 protected:
  void SetUp() override { WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"home", "old"}})); }

  // Gives back the last message shown, so a failed ASSERT_EQ prints why the install stopped.
  std::string Install() {
    QuietUi ui;
    InstallRecordList records;
    RunInstall(game_, kTestHost, records, ui, pack_);
    return ui.last;
  }
  std::optional<RepeatedInstall> Find() {
    // Held in a local so that the lock lasts until the search has returned.
    std::shared_ptr<GameLock> lock = GameLock::Take(game_, kTestHost, GameLock::Mode::kIfPresent);
    return FindRepeatedInstall(game_, kTestHost, pack_);
  }
};

TEST_F(RepeatInstallTest, OnlyTheNewestInstallsPackIsARepeat) {
  // The archive has `home` but no `third`, hence one replaced and one added below.
  Pack({{"home", "data\\zdata_01.big", 1, 1}, {"third", "data\\zdata_01.big", 1, 0}},
       {{"home", "NEW"}, {"third", "3rd"}});
  EXPECT_FALSE(Find()) << "nothing installed yet";
  ASSERT_EQ(Install(), "Setup complete");
  const std::optional<RepeatedInstall> repeated = Find();
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->number, 1);
  EXPECT_EQ(repeated->added, 1);
  EXPECT_EQ(repeated->replaced, 1);
  EXPECT_FALSE(repeated->time.empty());
  EXPECT_FALSE(repeated->packShort.empty());

  // Another pack installed since: the first is no longer the newest.
  const std::string first = pack_;
  pack_ = dir_.Path("other.data");
  Pack({{"home", "data\\zdata_01.big", 1, 1}}, {{"home", "OTHER"}});
  // The history now holds a finished install, but of a pack with other bytes, so the ids differ.
  EXPECT_FALSE(Find()) << "a pack never installed";
  ASSERT_EQ(Install(), "Setup complete");
  ASSERT_TRUE(Find());
  EXPECT_FALSE(FindRepeatedInstall(game_, kTestHost, first));
  // No game, no pack: no repeat, the install says what is wrong.
  EXPECT_FALSE(FindRepeatedInstall("", kTestHost, pack_));
  EXPECT_FALSE(FindRepeatedInstall(game_, kTestHost, dir_.Path("missing.data")));
}

TEST(WhatWouldBeDoubled, OnlyAddsAreDoubled) {
  // One case for each branch: none, one and several added. The replaced counts of 3 and 2 must not
  // show in the text.
  struct Case {
    int added, replaced;
    std::string said;
  } cases[] = {
      {0, 3, "it only replaces entries, so nothing would be doubled"},
      {1, 0, "its new entry would be in the game's archive twice"},
      {3, 2, "its 3 new entries would be in the game's archives twice"},
  };
  for (const Case& c : cases) {
    RepeatedInstall r;
    r.added = c.added;
    r.replaced = c.replaced;
    EXPECT_EQ(WhatWouldBeDoubled(r), c.said) << c.added;
  }
}

}  // namespace
}  // namespace zorbin
