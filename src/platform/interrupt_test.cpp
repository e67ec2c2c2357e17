#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

class InterruptTest : public ::testing::Test {
 protected:
  void TearDown() override { SetStopRequested(false); }
};

// A long write answers Ctrl-C at its next block: it gives up, its temp file
// goes, and the target is as it was.
TEST_F(InterruptTest, AStopEndsALongWriteWithinABlock) {
  TempDir dir;
  const std::string target = dir.Write("zdata_01.big", "old");
  const std::vector<uint8_t> block(1 << 20, 7);
  bool stopped = false;
  int blocks = 0;
  try {
    AtomicFile file(target, test::kTestHost);
    for (; blocks < 64; ++blocks) {
      if (blocks == 3) SetStopRequested(true);
      file.Write(block.data(), block.size());
    }
    file.Commit();
  } catch (const StopError& e) {
    stopped = true;
    EXPECT_EQ(e.path(), target);
  }
  EXPECT_TRUE(stopped);
  EXPECT_LE(blocks, 5);
  EXPECT_EQ(ReadFileText(target), "old");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"zdata_01.big"});
}

// A roll-back must finish: while a DeferStops lives, writes go on, and the
// stop is answered again once it has gone.
TEST_F(InterruptTest, DeferredStopsLetAWriteFinish) {
  TempDir dir;
  const std::string target = dir.Path("fifa.fat");
  SetStopRequested(true);
  {
    DeferStops deferred;
    EXPECT_FALSE(StopDue());
    WriteFileAtomically(target, test::kTestHost, "table", 5);
  }
  EXPECT_EQ(ReadFileText(target), "table");
  EXPECT_TRUE(StopDue());
  EXPECT_THROW(WriteFileAtomically(target, test::kTestHost, "other", 5), StopError);
  EXPECT_EQ(ReadFileText(target), "table");
  const int count = StopRequestCount();
  SetStopRequested(true);
  EXPECT_EQ(StopRequestCount(), count + 1);
}

}  // namespace
}  // namespace zorbin
