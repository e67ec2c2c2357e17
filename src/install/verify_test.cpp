#include "install/verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::MakeBig;
using test::MakeScript;
using test::ScriptRecord;
using test::WriteFileBytes;

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"old.fsh", "old"}}));
    game_ = dir_.Path("game") + "/";
  }
  void Pack(const std::vector<ScriptRecord>& records) {
    WriteFileBytes(dir_.Path("files.data"),
                   MakeBig({{"install.exec", MakeScript(records)}, {"a.fsh", "A"}, {"b.fsh", "B"}}));
  }
  std::string PackPath() const { return dir_.Path("files.data"); }

  test::TempDir dir_;
  std::string game_;
};

TEST_F(VerifyTest, ReplaceFindsWhatAnEarlierAddPutIntoTheSameFile) {
  // The second record's target differs in letter case: the install writes and
  // reopens the archive, and finds the added entry in it.
  Pack({{"a.fsh", "data\\zdata_01.big", 1, 0},
        {"A.FSH", "DATA\\ZDATA_01.BIG", 1, 1},
        {"b.fsh", "data\\zdata_01.big", 1, 1}});
  VerifyReport report = VerifyInstall(game_, PackPath());
  EXPECT_EQ(report.records, 3u);
  ASSERT_THAT(report.problems, ElementsAre(HasSubstr("has no entry \"b.fsh\" to replace")));
  EXPECT_THAT(report.problems[0], HasSubstr("record 2 (replace data\\zdata_01.big b.fsh)"));
}

TEST_F(VerifyTest, RecordsWithoutActionOpenNothing) {
  Pack({{"missing.fsh", "data\\zdata_09.big", 1, 7}, {"a.fsh", "", 9, 2}});
  EXPECT_TRUE(VerifyInstall(game_, PackPath()).ok());
}

TEST_F(VerifyTest, WithoutAGameFolderOnlyThePackIsChecked) {
  Pack({{"a.fsh", "data\\zdata_01.big", 1, 0}, {"gone.fsh", "data\\", 0, 0}});
  VerifyReport report = VerifyInstall("", PackPath());
  EXPECT_THAT(report.problems, ElementsAre(HasSubstr("error! fifa not found!!"),
                                           HasSubstr("\"gone.fsh\" is not in the pack")));
}

TEST_F(VerifyTest, ListsLeftoverTempFilesWithoutCallingThemProblems) {
  WriteFileBytes(dir_.Path("game/data/fifa.fat.zorbin-tmp-1f-2"), "half");
  WriteFileBytes(dir_.Path("game/data/notes.txt"), "x");
  Pack({});
  VerifyReport report = VerifyInstall(game_, PackPath());
  EXPECT_TRUE(report.ok());
  EXPECT_THAT(report.leftovers, ElementsAre(game_ + "data\\fifa.fat.zorbin-tmp-1f-2"));
}

TEST_F(VerifyTest, JudgesPathsAsTheInstallDoes) {
  std::filesystem::create_directories(dir_.Path("game/kits"));
  Pack({{"a.fsh", "data\\zdata_01.big\\", 1, 1}, {"b.fsh", "..\\", 0, 0}});
  VerifyReport report = VerifyInstall(game_, PackPath());
  EXPECT_THAT(report.problems, ElementsAre(HasSubstr("it names a folder, not a file"),
                                           HasSubstr("climbs out of the game folder")));
}

TEST_F(VerifyTest, ListsLeftoversBesideLooseFilesToo) {
  std::filesystem::create_directories(dir_.Path("game/kits"));
  WriteFileBytes(dir_.Path("game/kits/a.fsh.zorbin-tmp-2a-0"), "half");
  Pack({{"a.fsh", "kits\\", 0, 0}});
  VerifyReport report = VerifyInstall(game_, PackPath());
  EXPECT_TRUE(report.ok());
  EXPECT_THAT(report.leftovers, ElementsAre(game_ + "kits\\a.fsh.zorbin-tmp-2a-0"));
}

}  // namespace
}  // namespace zorbin
