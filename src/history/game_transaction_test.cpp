#include "history/game_transaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fat/file_table.h"
#include "install/install_run.h"
#include "platform/fault.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

class GameTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    game_ = dir_.Path("game") + "/";
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}}));
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"c.fsh", "CCC"}}));
    WriteFileBytes(dir_.Path("game/data/kits/old.txt"), std::string("old"));
  }
  void TearDown() override { SetFaultPlan({}); }

  bool Install(const std::vector<ScriptRecord>& script, std::vector<Entry> files) {
    files.push_back({"install.exec", MakeScript(script)});
    WriteFileBytes(dir_.Path("files.data"), MakeBig(files));
    InstallRecordList records;
    return RunInstall(game_, kTestHost, records, ui_, dir_.Path("files.data")).complete;
  }

  TempDir dir_;
  std::string game_;
  QuietUi ui_;
};

// The waits for the disk grow by one flush a file an install writes: the
// journal is written a fixed number of times however many files there are.
TEST_F(GameTransactionTest, EachFileCostsOneFlush) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";
  std::vector<uint64_t> flushes;
  for (int loose : {1, 2, 6}) {
    std::vector<ScriptRecord> script = {{"a.fsh", "data\\zdata_01.big", 1, 1}};
    std::vector<Entry> files = {{"a.fsh", "new a"}};
    for (int i = 0; i < loose; ++i) {
      script.push_back({"l" + std::to_string(i) + ".txt", "data\\kits\\", 0, 0});
      files.push_back({"l" + std::to_string(i) + ".txt", "loose"});
    }
    FaultPlan count;
    count.op = FileOp::kFlush;
    SetFaultPlan(count);
    ASSERT_TRUE(Install(script, files)) << ui_.last;
    flushes.push_back(FaultOpsSeen());
    SetFaultPlan({});
  }
  EXPECT_EQ(flushes[1] - flushes[0], 1u);
  EXPECT_EQ(flushes[2] - flushes[1], 4u);
}

// An archive written twice (X, Y, X) is read back for its second stretch,
// and the file table is built from the archives as the install leaves them,
// though they wait to be put in place together with it.
TEST_F(GameTransactionTest, LaterStepsReadWhatWaits) {
  ASSERT_TRUE(Install({{"a.fsh", "data\\zdata_01.big", 1, 1},
                       {"n.fsh", "data\\zdata_02.big", 1, 0},
                       {"m.fsh", "data\\zdata_01.big", 1, 0},
                       {"old.txt", "data\\kits\\", 0, 0}},
                      {{"a.fsh", "new a"}, {"n.fsh", "N"}, {"m.fsh", "MM"}, {"old.txt", "new old"}}))
      << ui_.last;
  EXPECT_EQ(ReadFileBytes(dir_.Path("game/data/zdata_01.big")),
            MakeBig({{"a.fsh", "new a"}, {"b.fsh", "BB"}, {"m.fsh", "MM"}}));
  EXPECT_EQ(ReadFileBytes(dir_.Path("game/data/zdata_02.big")), MakeBig({{"c.fsh", "CCC"}, {"n.fsh", "N"}}));
  EXPECT_EQ(ReadFileText(dir_.Path("game/data/kits/old.txt")), "new old");
  BuildFileTable(dir_.Path("table.fat"), game_ + "data/", kTestHost);
  EXPECT_EQ(ReadFileBytes(dir_.Path("game/data/fifa.fat")), ReadFileBytes(dir_.Path("table.fat")));
}

}  // namespace
}  // namespace zorbin
