/*
 * These tests drive the atomic file writers in a fresh folder and check two things after each
 * step: the bytes under the target's name and the full folder listing. The listing matters as much
 * as the contents, since a leftover temp file shows only there. A single AtomicFile goes through
 * Write or CopyFrom to Commit, or is destroyed early; an AtomicBatch takes over several files and
 * renames them together. Failures are provoked through a fault plan shared with the code under
 * test, so a test that sets one has to clear it before it looks at the results.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/content_hash.h"
#include "platform/error.h"
#include "platform/fault.h"
#include "platform/source_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Gives each test its own folder holding one finished file, game.big, so that both a replace and a
// failed replace can be told from the contents. GoogleTest builds a new fixture object for every
// test, so no files carry over.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.Path("game.big");
    WriteFileBytes(target_, std::string("old contents"));
  }
  // The plan is not part of the fixture and would outlive it: a test that stops early must not
  // leave its fault armed for the next one.
  void TearDown() override { SetFaultPlan(FaultPlan{}); }

  TempDir dir_;
  std::string target_;
};

TEST_F(AtomicFileTest, CommitReplacesTargetAndLeavesNoTempFile) {
  AtomicFile file(target_, test::kTestHost);
  file.Write("new ", 4);
  file.Write("contents", 8);
  // The count covers what Write has accepted, 4 + 8 bytes, and is right before the commit.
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
  // An ASSERT, because the next line indexes both entries.
  ASSERT_EQ(names.size(), 2u);
  const std::string& temp = names[0] == "game.big" ? names[1] : names[0];
  // rfind with position 0 can match only at the start, so this is a test for the prefix. What
  // follows the prefix varies from run to run and is left to IsTempFileName.
  EXPECT_EQ(temp.rfind("game.big.zorbin-tmp-", 0), 0u) << temp;
  EXPECT_TRUE(IsTempFileName(temp)) << temp;
  EXPECT_EQ(file.temp_path(), dir_.Path(temp));
}

TEST_F(AtomicFileTest, DestroyingWithoutCommitKeepsTarget) {
  {
    // The inner scope makes the destructor run before the checks below; no commit has been asked
    // for, so it has to drop the temp file.
    AtomicFile file(target_, test::kTestHost);
    file.Write("partial", 7);
  }
  EXPECT_EQ(ReadFileText(target_), "old contents");
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"game.big"});
}

TEST_F(AtomicFileTest, InjectedFailureKeepsTargetAndRemovesTemp) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";

  // One pass for each step of a replace. A failing kCreate throws out of the constructor, so no
  // destructor runs for that object; the later ones unwind through it.
  const FileOp ops[] = {FileOp::kCreate, FileOp::kWrite, FileOp::kFlush, FileOp::kRename};
  for (FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    FaultPlan plan;
    plan.action = FaultPlan::Action::kFail;
    plan.op = op;
    // The first operation of this kind fails, counted from the moment the plan is set.
    plan.n = 1;
    SetFaultPlan(plan);
    try {
      AtomicFile file(target_, test::kTestHost);
      file.Write("new contents", 12);
      file.Commit();
      // ADD_FAILURE rather than FAIL, which would return from the test and skip the remaining
      // operations.
      ADD_FAILURE() << "no failure raised";
    } catch (const FileError& e) {
      // The error has to name the file the caller asked for, not the temp file the operation was
      // working on.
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
  // No action is set, only the operation to watch: the plan serves as a counter of flushes and
  // lets them all go through.
  FaultPlan count;
  count.op = FileOp::kFlush;
  SetFaultPlan(count);
  WriteRemakeableFile(target_, test::kTestHost, "new contents", 12);
  EXPECT_EQ(FaultOpsSeen(), 0u);
  EXPECT_EQ(ReadFileText(target_), "new contents");
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"game.big"});
  WriteFileAtomically(target_, test::kTestHost, "newer", 5);
  // The counter was not reset in between, so this is the total of both writes: none from the
  // remakeable one and one from this.
  EXPECT_EQ(FaultOpsSeen(), 1u);
  EXPECT_EQ(ReadFileText(target_), "newer");
}

// A batch: every file is complete on disk before any is renamed, all are
// renamed in order, and what is not renamed is removed.
TEST_F(AtomicFileTest, ABatchRenamesOnlyCompleteFilesAndRemovesTheRest) {
  const std::string second = dir_.Path("game.bh");
  const std::string fresh = dir_.Path("new.txt");
  WriteFileBytes(second, std::string("old index"));
  // Fills a batch with two replacements and one new file. The order of the list matters, as the
  // checks below take batch[1] to be the index file.
  auto fill = [&](AtomicBatch& batch) {
    for (const auto& [path, text] : {std::pair{target_, std::string("new contents")},
                                     std::pair{second, std::string("new index")},
                                     std::pair{fresh, std::string("made")}}) {
      AtomicFile file(path, test::kTestHost);
      file.Write(text.data(), text.size());
      // Add returns the id of the contents, the same one that hashing the text directly gives. The
      // temp file outlives the local AtomicFile, which is destroyed at the end of each pass.
      EXPECT_EQ(batch.Add(file), IdOfBytes(text.data(), text.size()));
      // Taken over: the file itself is done.
      EXPECT_THROW(file.Write("x", 1), FileError);
    }
  };
  {
    AtomicBatch batch;
    fill(batch);
    ASSERT_EQ(batch.size(), 3u);
    // The temp files hold the new bytes, for a reader such as the file
    // table builder; the targets are as they were.
    {
      // The reader is opened on the temp file but given the target's path as well. Its scope ends
      // before the flush and the removal, so it is closed by then.
      const std::shared_ptr<SourceFile> waiting = SourceFile::OpenAs(batch[1].temp_path(), second, test::kTestHost);
      std::string bytes(static_cast<size_t>(waiting->size()), '\0');
      ASSERT_EQ(waiting->ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), bytes.size());
      EXPECT_EQ(bytes, "new index");
    }
    // Two old files and three temp files; new.txt does not exist under its own name yet.
    EXPECT_EQ(ListFolder(dir_.path()).size(), 5u);
    // Flushing alone renames nothing. The batch then goes out of scope without a rename, and its
    // destructor has to clear away the three temp files.
    batch.Flush();
    EXPECT_EQ(ReadFileText(target_), "old contents");
    EXPECT_EQ(ReadFileText(second), "old index");
  }
  EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"game.bh", "game.big"}));

  AtomicBatch batch;
  fill(batch);
  // No Flush call comes first this time: Rename does the flushing itself.
  batch.Rename();
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(ReadFileText(target_), "new contents");
  EXPECT_EQ(ReadFileText(second), "new index");
  EXPECT_EQ(ReadFileText(fresh), "made");
  EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"game.bh", "game.big", "new.txt"}));
}

TEST_F(AtomicFileTest, ABatchCutOffKeepsWhatWasRenamedAndRemovesTheRest) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";
  const std::string second = dir_.Path("game.bh");
  const std::string third = dir_.Path("readme.txt");
  for (const FileOp op : {FileOp::kFlush, FileOp::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    // Every pass starts from the same three old files, whatever the pass before it renamed.
    WriteFileBytes(target_, std::string("old contents"));
    WriteFileBytes(second, std::string("old index"));
    WriteFileBytes(third, std::string("old readme"));
    AtomicBatch batch;
    for (const std::string& path : {target_, second, third}) {
      AtomicFile file(path, test::kTestHost);
      file.Write("new", 3);
      batch.Add(file);
    }
    // Set only after the batch is filled, so the count starts with Rename. The second operation of
    // the kind belongs to the second file, which the error has to name.
    SetFaultPlan({FaultPlan::Action::kFail, false, op, 2});
    try {
      batch.Rename();
      ADD_FAILURE() << "no failure raised";
    } catch (const FileError& e) {
      EXPECT_EQ(e.path(), second);
    }
    SetFaultPlan(FaultPlan{});
    // The batch lives until the end of the pass, so it is told to remove its temp files now,
    // before the folder is listed.
    batch.Abandon();
    // A flush fails before any rename; a rename, after the ones before it.
    EXPECT_EQ(ReadFileText(target_), op == FileOp::kRename ? "new" : "old contents");
    EXPECT_EQ(ReadFileText(second), "old index");
    EXPECT_EQ(ReadFileText(third), "old readme");
    EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"game.bh", "game.big", "readme.txt"}));
  }
}

TEST_F(AtomicFileTest, MissingFolderRaisesErrorNamingTarget) {
  std::string target = dir_.Path("no such folder/game.big");
  try {
    AtomicFile file(target, test::kTestHost);
    FAIL() << "no error for a missing folder";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), target);
    // The message starts with the target's path, a colon and a space; the reason comes after that.
    EXPECT_EQ(std::string(e.what()).rfind(target + ": ", 0), 0u) << e.what();
    EXPECT_NE(e.code(), 0);
  }
}

TEST_F(AtomicFileTest, LargeWritesAndCopiesArriveWhole) {
  // Sizes on both sides of the write buffer, so the buffered and the direct
  // paths (and the kernel copy where there is one) all run.
  std::string source_bytes(5u << 20, '\0');
  // i * 7 alone repeats every 256 bytes, and a block copied from the wrong offset could look
  // right. The i / 251 term shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which is
  // 1 in a char.
  for (size_t i = 0; i < source_bytes.size(); ++i) source_bytes[i] = static_cast<char>(i * 7 + i / 251);
  WriteFileBytes(dir_.Path("source.bin"), source_bytes);
  auto source = SourceFile::Open(dir_.Path("source.bin"), test::kTestHost);

  // Built from the same ranges as the calls below, in the same order: 100 bytes, 3 MiB, 2 MiB of x
  // and the very last byte of the source, 5242981 in all.
  std::string expected = source_bytes.substr(3, 100) + source_bytes.substr(1000, 3u << 20) +
                         std::string(2u << 20, 'x') + source_bytes.substr(source_bytes.size() - 1);
  {
    AtomicFile file(target_, test::kTestHost);
    file.CopyFrom(*source, 3, 100);
    file.CopyFrom(*source, 1000, 3u << 20);
    std::string xs(2u << 20, 'x');
    file.Write(xs.data(), xs.size());
    file.CopyFrom(*source, source_bytes.size() - 1, 1);
    EXPECT_EQ(file.BytesWritten(), expected.size());
    file.Commit();
  }
  source.reset();
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of both strings.
  EXPECT_TRUE(ReadFileText(target_) == expected);
}

TEST_F(AtomicFileTest, CopyOutsideSourceIsRefused) {
  WriteFileBytes(dir_.Path("source.bin"), std::string("0123456789"));
  auto source = SourceFile::Open(dir_.Path("source.bin"), test::kTestHost);
  AtomicFile file(target_, test::kTestHost);
  // The source has 10 bytes, and 5 + 6 reaches 11.
  EXPECT_THROW(file.CopyFrom(*source, 5, 6), FileError);
  // An offset past the end is refused even when no bytes are asked for.
  EXPECT_THROW(file.CopyFrom(*source, 11, 0), FileError);
}

// Here the target does not exist beforehand, so there is nothing to replace; game.big in the
// listing is the fixture's file.
TEST_F(AtomicFileTest, WriteFileAtomicallyCreatesNewFile) {
  std::string path = dir_.Path("fresh.fat");
  WriteFileAtomically(path, test::kTestHost, "BFAT", 4);
  EXPECT_EQ(ReadFileText(path), "BFAT");
  EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"fresh.fat", "game.big"}));
}

TEST(TempFileName, RecognisesOnlyAtomicFileNames) {
  EXPECT_TRUE(IsTempFileName("zdata_01.big" + AtomicTempSuffix(0x1a2b)));
  EXPECT_TRUE(IsTempFileName("x.big.zorbin-tmp-1a2b-3"));
  // Each name breaks one rule: no marker at all, nothing before the marker, missing numbers, a
  // digit that is not hexadecimal, or text after the last number. A looser match could take a
  // user's own file for a leftover.
  for (const char* name : {"x.big", ".zorbin-tmp-1-2", "x.zorbin-tmp-", "x.zorbin-tmp-12",
                           "x.zorbin-tmp-12-", "x.zorbin-tmp-1g-2", "x.zorbin-tmp-1-2.bak"}) {
    EXPECT_FALSE(IsTempFileName(name)) << name;
  }
}

}  // namespace
}  // namespace zorbin
