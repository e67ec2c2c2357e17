#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "testsupport/held_open.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Another process (a virus scanner, the game itself) holding the archive open
// without sharing: the replace is retried, then given up with a message naming
// the archive, and nothing is left changed.
TEST(AtomicFileWin32Test, ATargetHeldOpenWithoutSharingIsLeftAlone) {
  TempDir dir;
  const std::string target = dir.Write("zdata_01.big", "old archive");
  FileHeldOpen held(target);
  const FileError failure = held.FailedReplace("new archive");
  held.Release();
  const std::string message = failure.what();
  EXPECT_EQ(failure.path(), target);
  EXPECT_NE(failure.code(), 0);

  EXPECT_EQ(message.rfind(target + ": cannot replace: ", 0), 0u) << message;
  EXPECT_GT(message.size(), target.size() + 18) << "the system's reason is missing";
  EXPECT_EQ(ReadFileText(target), "old archive");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"zdata_01.big"});
}

// A game installed from CD has read-only archives: Windows refuses to replace
// them (Wine replaces them and drops the attribute), and after the replace the
// new file has the old one's attributes, read-only and hidden included.
TEST(AtomicFileWin32Test, AReplacedFileKeepsItsAttributes) {
  const DWORD cases[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
                         FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL};
  for (const DWORD attributes : cases) {
    TempDir dir;
    const std::string target = dir.Write("zdata_01.big", "old archive");
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), attributes));
    const DWORD before = GetFileAttributesA(target.c_str());
    WriteFileAtomically(target, test::kTestHost, "new archive", 11);
    EXPECT_EQ(ReadFileText(target), "new archive");
    EXPECT_EQ(GetFileAttributesA(target.c_str()), before) << attributes;
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
  }
}

}  // namespace
}  // namespace zorbin
