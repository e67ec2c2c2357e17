#include "platform/host_path.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

using namespace test;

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
  EXPECT_TRUE(PathExists(folder));
  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_FALSE(FolderExists(file));
  EXPECT_FALSE(PathExists(dir.Path("data/zdata_02.big")));
  EXPECT_FALSE(FolderExists(dir.Path("nothing")));
}

}  // namespace
}  // namespace zorbin
