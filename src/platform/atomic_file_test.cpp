/*
 * Checks that a target is replaced whole or not at all: bytes go to a temp file beside it, and
 * Commit renames that file over it. Each fixture test starts with a folder holding game.big with
 * known old contents, so the outcome can be read from the target's text and from the folder
 * listing, which also shows a temp file left behind. Fault plans make one kind of file operation
 * fail, or count it, and stay set until cleared.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fault.h"
#include "platform/source_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.Path("game.big");
    WriteFileBytes(target_, std::string("old contents"));
  }
  // Runs after a failed ASSERT too, so a plan set by one test cannot reach the next.
  void TearDown() override { SetFaultPlan(FaultPlan{}); }

  TempDir dir_;
  std::string target_;
};

TEST_F(AtomicFileTest, CommitReplacesTargetAndLeavesNoTempFile) {
  AtomicFile file(target_, test::kTestHost);
  file.Write("new ", 4);
  file.Write("contents", 8);
  EXPECT_EQ(file.BytesWritten(), 12u);
  // Until the commit readers still see the old file.
  EXPECT_EQ(ReadFileText(target_), "old contents");
  file.Commit();
  EXPECT_EQ(ReadFileText(target_), "new contents");
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"game.big"});
}

TEST_F(AtomicFileTest, TempFileSitsBesideTargetUnderARecognisedName) {
  AtomicFile file(target_, test::kTestHost);
  std::vector<std::string> names = ListFolder(dir_.path());
  // An ASSERT, since names[1] is read next.
  ASSERT_EQ(names.size(), 2u);
  const std::string& temp = names[0] == "game.big" ? names[1] : names[0];
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(temp.rfind("game.big.zorbin-tmp-", 0), 0u) << temp;
  EXPECT_TRUE(IsTempFileName(temp)) << temp;
  EXPECT_EQ(file.temp_path(), dir_.Path(temp));
}

TEST_F(AtomicFileTest, DestroyingWithoutCommitKeepsTarget) {
  {
    // The inner scope ends without Commit, so the destructor abandons the temp file before the
    // checks below.
    AtomicFile file(target_, test::kTestHost);
    file.Write("partial", 7);
  }
  EXPECT_EQ(ReadFileText(target_), "old contents");
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"game.big"});
}

TEST_F(AtomicFileTest, InjectedFailureKeepsTargetAndRemovesTemp) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";

  const FileOp ops[] = {FileOp::kCreate, FileOp::kWrite, FileOp::kFlush, FileOp::kRename};
  for (FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    FaultPlan plan;
    plan.action = FaultPlan::Action::kFail;
    plan.op = op;
    // The create, flush and rename steps each come once in this run, so the plan has to hit the
    // first.
    plan.n = 1;
    SetFaultPlan(plan);
    try {
      // Built inside the try, so unwinding has destroyed it, and its temp file, before the folder
      // is listed. For kCreate the constructor itself throws and no destructor runs; the fault is
      // checked before the temp file is opened, so none exists.
      AtomicFile file(target_, test::kTestHost);
      file.Write("new contents", 12);
      file.Commit();
      ADD_FAILURE() << "no failure raised";
    } catch (const FileError& e) {
      // Errors name the target the caller asked for, not the temp file.
      EXPECT_EQ(e.path(), target_);
    }
    SetFaultPlan(FaultPlan{});
    EXPECT_EQ(ReadFileText(target_), "old contents");
    EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"game.big"});
  }
}

// A file that can be made again is renamed into place complete, but not
// flushed to disk on the way (a preview of 40 pictures would otherwise wait
// for 80 flushes).
TEST_F(AtomicFileTest, ARemakeableFileIsReplacedWithoutAFlush) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";
  // Only the operation is set, no failing action: this plan serves to count flushes. The count
  // runs on over both writes below, 0 after the first and 1 after the second.
  FaultPlan count;
  count.op = FileOp::kFlush;
  SetFaultPlan(count);
  WriteRemakeableFile(target_, test::kTestHost, "new contents", 12);
  EXPECT_EQ(FaultOpsSeen(), 0u);
  EXPECT_EQ(ReadFileText(target_), "new contents");
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"game.big"});
  WriteFileAtomically(target_, test::kTestHost, "newer", 5);
  EXPECT_EQ(FaultOpsSeen(), 1u);
  EXPECT_EQ(ReadFileText(target_), "newer");
}

TEST_F(AtomicFileTest, MissingFolderRaisesErrorNamingTarget) {
  std::string target = dir_.Path("no such folder/game.big");
  try {
    AtomicFile file(target, test::kTestHost);
    FAIL() << "no error for a missing folder";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), target);
    // The message starts with the path and a colon, then the reason.
    EXPECT_EQ(std::string(e.what()).rfind(target + ": ", 0), 0u) << e.what();
    EXPECT_NE(e.code(), 0);
  }
}

TEST_F(AtomicFileTest, LargeWritesAndCopiesArriveWhole) {
  // Sizes on both sides of the write buffer, so the buffered and the direct
  // paths (and the kernel copy where there is one) all run.
  std::string source_bytes(5u << 20, '\0');
  // The factor 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so a copy from a
  // wrong offset shows. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cast.
  for (size_t i = 0; i < source_bytes.size(); ++i) source_bytes[i] = static_cast<char>(i * 7 + i / 251);
  WriteFileBytes(dir_.Path("source.bin"), source_bytes);
  auto source = SourceFile::Open(dir_.Path("source.bin"), test::kTestHost);

  // The same pieces in the order they are written below: 100 + 3145728 + 2097152 + 1 = 5242981
  // bytes.
  std::string expected = source_bytes.substr(3, 100) + source_bytes.substr(1000, 3u << 20) +
                         std::string(2u << 20, 'x') + source_bytes.substr(source_bytes.size() - 1);
  {
    AtomicFile file(target_, test::kTestHost);
    file.CopyFrom(*source, 3, 100);
    file.CopyFrom(*source, 1000, 3u << 20);
    std::string xs(2u << 20, 'x');
    file.Write(xs.data(), xs.size());
    // The last byte of the source: offset plus length equals its size, which is still inside.
    file.CopyFrom(*source, source_bytes.size() - 1, 1);
    EXPECT_EQ(file.BytesWritten(), expected.size());
    file.Commit();
  }
  source.reset();
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(ReadFileText(target_) == expected);
}

TEST_F(AtomicFileTest, CopyOutsideSourceIsRefused) {
  WriteFileBytes(dir_.Path("source.bin"), std::string("0123456789"));
  auto source = SourceFile::Open(dir_.Path("source.bin"), test::kTestHost);
  AtomicFile file(target_, test::kTestHost);
  // 5 + 6 = 11 is one past the 10 bytes there are.
  EXPECT_THROW(file.CopyFrom(*source, 5, 6), FileError);
  // Even an empty copy is refused when its offset lies past the end.
  EXPECT_THROW(file.CopyFrom(*source, 11, 0), FileError);
}

TEST_F(AtomicFileTest, WriteFileAtomicallyCreatesNewFile) {
  std::string path = dir_.Path("fresh.fat");
  WriteFileAtomically(path, test::kTestHost, "BFAT", 4);
  EXPECT_EQ(ReadFileText(path), "BFAT");
  // The parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"fresh.fat", "game.big"}));
}

TEST(TempFileName, RecognisesOnlyAtomicFileNames) {
  EXPECT_TRUE(IsTempFileName("zdata_01.big" + AtomicTempSuffix(0x1a2b)));
  EXPECT_TRUE(IsTempFileName("x.big.zorbin-tmp-1a2b-3"));
  // In turn: no marker, nothing before the marker, no numbers, no second number, an empty second
  // number, a digit that is not hexadecimal, and text after the numbers.
  for (const char* name : {"x.big", ".zorbin-tmp-1-2", "x.zorbin-tmp-", "x.zorbin-tmp-12",
                           "x.zorbin-tmp-12-", "x.zorbin-tmp-1g-2", "x.zorbin-tmp-1-2.bak"}) {
    EXPECT_FALSE(IsTempFileName(name)) << name;
  }
}

}  // namespace
}  // namespace zorbin
