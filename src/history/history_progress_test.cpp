// The progress an undo reports, newest or any: what the progress display of
// each front end shows while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "history/history.h"
#include "install/install_run.h"
#include "history/undo.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using Silent = test::QuietUi;

// How far the display got: what it showed and its total, and the steps taken.
class Shown : public Progress {
 public:
  void Begin(const std::string& work, int steps) override {
    ++begins;
    what = work;
    total = steps;
  }
  void Advance() override { ++reached; }
  int begins = 0;
  std::string what;
  int total = -1;
  int reached = 0;
};

struct UndoCase {
  const char* name;
  std::function<std::string(const std::string& game, Progress*)> undo;
};

TEST(UndoProgressShown, TwoStepsPerFileHalfwayOnARefusalFullWhenDone) {
  const std::vector<UndoCase> cases = {
      {"newest", [](const std::string& game, Progress* p) { return UndoNewest(game, test::kTestHost, p); }},
      {"by number", [](const std::string& game, Progress* p) { return UndoInstall(game, test::kTestHost, 1, p); }},
  };
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path("game/data"));
    const std::string game = dir.Path("game") + "/";
    test::WriteFileBytes(dir.Path("game/data/zdata_01.big"), test::MakeBig({{"a.fsh", "A"}}));
    // Files written: the archive, its .bh, the loose file and the file table.
    test::WriteFileBytes(dir.Path("files.data"),
                         test::MakeBig({{"install.exec", test::MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 1},
                                                                           {"r.txt", "", 0, 0}})},
                                        {"a.fsh", "new"},
                                        {"r.txt", "readme"}}));
    Silent ui;
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game, test::kTestHost, records, ui, dir.Path("files.data")).complete) << ui.last;

    // A file changed since: every file is checked (half the steps), none
    // restored.
    const std::vector<uint8_t> installed = test::ReadFileBytes(dir.Path("game/r.txt"));
    test::WriteFileBytes(dir.Path("game/r.txt"), std::string("changed"));
    Shown refused;
    EXPECT_THROW(c.undo(game, &refused), HistoryError);
    EXPECT_EQ(refused.begins, 1);
    EXPECT_EQ(refused.what, "Wait, undoing...");
    EXPECT_EQ(refused.total, 8);
    EXPECT_EQ(refused.reached, 4);

    test::WriteFileBytes(dir.Path("game/r.txt"), installed);
    Shown done;
    c.undo(game, &done);
    EXPECT_EQ(done.begins, 1);
    EXPECT_EQ(done.what, "Wait, undoing...");
    EXPECT_EQ(done.total, 8);
    EXPECT_EQ(done.reached, done.total);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("game/r.txt")));
  }
}

}  // namespace
}  // namespace zorbin
