#include <gtest/gtest.h>

#include "big/big_archive.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

// Games copied from Windows keep whatever letter case their installer used;
// the script names them the Windows way.
TEST(BigArchiveOnPosix, OpensAndRewritesAMixedCaseArchiveByItsWindowsName) {
  test::TempDir dir;
  test::WriteFileBytes(dir.Path("Data/ZDATA_01.BIG"), test::MakeBig({{"a", "1"}}));
  auto a = BigArchive::Open(dir.Path() + "\\data\\zdata_01.big");
  ASSERT_EQ(a->RecordCount(), 1);
  a->RecordAt(0)->SetData({'2', '2'});
  ASSERT_TRUE(a->Save()) << a->LastError();
  ASSERT_TRUE(a->SaveHeaderIndex()) << a->LastError();
  EXPECT_EQ(test::ReadFileBytes(dir.Path("Data/ZDATA_01.BIG")), test::MakeBig({{"a", "22"}}));
  EXPECT_EQ(test::ListFolder(dir.Path("Data")),
            (std::vector<std::string>{"ZDATA_01.BIG", "zdata_01.bh"}));
}

}  // namespace
}  // namespace zorbin
