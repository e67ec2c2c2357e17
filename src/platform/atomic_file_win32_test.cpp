#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

using test::ListFolder;
using test::ReadFileText;
using test::TempDir;
using test::WriteFileBytes;

// Another process (a virus scanner, the game itself) holding the archive open
// without sharing: the replace is retried, then given up with a message naming
// the archive, and nothing is left changed. The handle is this process's own;
// Windows checks sharing per handle, so it stands in for another process's.
TEST(AtomicFileWin32Test, ATargetHeldOpenWithoutSharingIsLeftAlone) {
  TempDir dir;
  const std::string target = dir.Path("zdata_01.big");
  WriteFileBytes(target, std::string("old archive"));
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  std::string message;
  try {
    AtomicFile file(target);
    file.Write("new archive", 11);
    file.Commit();
  } catch (const FileError& e) {
    message = e.what();
    EXPECT_EQ(e.path(), target);
    EXPECT_NE(e.code(), 0);
  }
  CloseHandle(held);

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
    const std::string target = dir.Path("zdata_01.big");
    WriteFileBytes(target, std::string("old archive"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), attributes));
    const DWORD before = GetFileAttributesA(target.c_str());
    WriteFileAtomically(target, "new archive", 11);
    EXPECT_EQ(ReadFileText(target), "new archive");
    EXPECT_EQ(GetFileAttributesA(target.c_str()), before) << attributes;
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
  }
}

}  // namespace
}  // namespace zorbin
