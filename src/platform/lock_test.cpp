#include <gtest/gtest.h>

#include <string>

#include "platform/lock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Two opens of one file conflict even within one process (open-file-description
// locks on Linux, LockFileEx on Windows), so one process can stand for two.
TEST(FileLockTest, ASecondTakerIsRefusedAndReadsTheHoldersNote) {
  TempDir dir;
  const std::string path = dir.Path("lock");
  FileLock::Attempt first = FileLock::TryTake(path, test::kTestHost, FileLock::Open::kCreate);
  ASSERT_TRUE(first.lock);
  first.lock->WriteNote("process 42, since noon");

  FileLock::Attempt second = FileLock::TryTake(path, test::kTestHost, FileLock::Open::kExisting);
  EXPECT_FALSE(second.lock);
  EXPECT_FALSE(second.missing);
  EXPECT_NE(second.holderNote.find("process 42, since noon"), std::string::npos) << second.holderNote;

  first.lock.reset();
  FileLock::Attempt third = FileLock::TryTake(path, test::kTestHost, FileLock::Open::kExisting);
  EXPECT_TRUE(third.lock);
}

TEST(FileLockTest, AMissingFileIsNotMadeWhenOnlyAnExistingOneIsWanted) {
  TempDir dir;
  FileLock::Attempt attempt = FileLock::TryTake(dir.Path("lock"), test::kTestHost, FileLock::Open::kExisting);
  EXPECT_FALSE(attempt.lock);
  EXPECT_TRUE(attempt.missing);
  EXPECT_TRUE(test::ListFolder(dir.path()).empty());
}

}  // namespace
}  // namespace zorbin
