/*
 * Checks path helpers that need no Wine prefix: FolderOf, which works on the text alone, and
 * PathExists and FolderExists, asked about a temporary tree.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Either separator counts and stays in the result, so folder plus file name gives the path back.
// Without a separator the folder is empty.
TEST(FolderOf, KeepsEverythingUpToTheLastSeparator) {
  EXPECT_EQ(FolderOf("C:\\Games\\FIFA 2005\\data\\fifa.fat"), "C:\\Games\\FIFA 2005\\data\\");
  EXPECT_EQ(FolderOf("data/kits\\x.rx2"), "data/kits\\");
  EXPECT_EQ(FolderOf("data\\"), "data\\");
  EXPECT_EQ(FolderOf("files.data"), "");
  EXPECT_EQ(FolderOf(""), "");
}

TEST(PathExists, TellsFilesFromFolders) {
  TempDir dir;
  WriteFileBytes(dir.path() / "data" / "zdata_01.big", std::string("BIGF"));
  std::string folder = dir.Path("data");
  std::string file = dir.Path("data/zdata_01.big");
  EXPECT_TRUE(PathExists(folder, test::kTestHost));
  EXPECT_TRUE(PathExists(file, test::kTestHost));
  EXPECT_TRUE(FolderExists(folder, test::kTestHost));
  // A file exists but is no folder, which is where the two calls differ.
  EXPECT_FALSE(FolderExists(file, test::kTestHost));
  EXPECT_FALSE(PathExists(dir.Path("data/zdata_02.big"), test::kTestHost));
  EXPECT_FALSE(FolderExists(dir.Path("nothing"), test::kTestHost));
}

}  // namespace
}  // namespace zorbin
