// The progress an undo reports: what the Windows program's progress dialog
// shows while `zorbin.exe /undo` runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/history.h"
#include "install/install_run.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using Silent = test::QuietUi;

class Recorder : public UndoProgress {
 public:
  void Begin(int steps) override { calls.push_back("begin " + std::to_string(steps)); }
  void Step() override { calls.push_back("step"); }
  std::vector<std::string> calls;
};

TEST(UndoProgress, BeginsWithTwoStepsPerFileThenStepsEachAndNothingWhenRefused) {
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

  const std::vector<uint8_t> installed = test::ReadFileBytes(dir.Path("game/r.txt"));
  test::WriteFileBytes(dir.Path("game/r.txt"), std::string("changed"));
  Recorder refused;
  EXPECT_THROW(UndoNewest(game, test::kTestHost, &refused), HistoryError);
  // Every file is checked before the refusal; nothing is restored.
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"begin 8", "step", "step", "step", "step"}));

  test::WriteFileBytes(dir.Path("game/r.txt"), installed);
  Recorder done;
  UndoNewest(game, test::kTestHost, &done);
  std::vector<std::string> want{"begin 8"};
  want.insert(want.end(), 8, "step");
  EXPECT_EQ(done.calls, want);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("game/r.txt")));
}

}  // namespace
}  // namespace zorbin
