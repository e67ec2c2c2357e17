#include "install/verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "install/install_run.h"
#include "platform/fault.h"

#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace test;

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
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  EXPECT_EQ(report.records, 3u);
  ASSERT_THAT(report.problems, ElementsAre(HasSubstr("has no entry \"b.fsh\" to replace")));
  EXPECT_THAT(report.problems[0], HasSubstr("record 2 (replace data\\zdata_01.big b.fsh)"));
}

TEST_F(VerifyTest, RecordsWithoutActionOpenNothing) {
  Pack({{"missing.fsh", "data\\zdata_09.big", 1, 7}, {"a.fsh", "", 9, 2}});
  EXPECT_TRUE(VerifyInstall(game_, test::kTestHost, PackPath()).ok());
}

TEST_F(VerifyTest, WithoutAGameFolderOnlyThePackIsChecked) {
  Pack({{"a.fsh", "data\\zdata_01.big", 1, 0}, {"gone.fsh", "data\\", 0, 0}});
  VerifyReport report = VerifyInstall("", test::kTestHost, PackPath());
  EXPECT_THAT(report.problems, ElementsAre(HasSubstr("error! fifa not found!!"),
                                           HasSubstr("\"gone.fsh\" is not in the pack")));
}

TEST_F(VerifyTest, ListsLeftoverTempFilesWithoutCallingThemProblems) {
  WriteFileBytes(dir_.Path("game/data/fifa.fat.zorbin-tmp-1f-2"), "half");
  WriteFileBytes(dir_.Path("game/data/notes.txt"), "x");
  Pack({});
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  EXPECT_TRUE(report.ok());
  EXPECT_THAT(report.leftovers, ElementsAre(PathInMessages(game_ + "data\\fifa.fat.zorbin-tmp-1f-2")));
}

TEST_F(VerifyTest, JudgesPathsAsTheInstallDoes) {
  std::filesystem::create_directories(dir_.Path("game/kits"));
  Pack({{"a.fsh", "data\\zdata_01.big\\", 1, 1}, {"b.fsh", "..\\", 0, 0}});
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  EXPECT_THAT(report.problems, ElementsAre(HasSubstr("it names a folder, not a file"),
                                           HasSubstr("climbs out of the game folder")));
}

TEST_F(VerifyTest, ListsLeftoversBesideLooseFilesToo) {
  std::filesystem::create_directories(dir_.Path("game/kits"));
  WriteFileBytes(dir_.Path("game/kits/a.fsh.zorbin-tmp-2a-0"), "half");
  Pack({{"a.fsh", "kits\\", 0, 0}});
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  EXPECT_TRUE(report.ok());
  // As messages name it: "/" throughout on POSIX.
  EXPECT_THAT(report.leftovers, ElementsAre(PathInMessages(game_ + "kits\\a.fsh.zorbin-tmp-2a-0")));
}

// A file the install replaces that is read-only (permission bits are what
// Windows calls read-only): no problem, since the install replaces it and
// keeps its mode, in whichever spelling the records use.
TEST_F(VerifyTest, AReadOnlyFileTheInstallReplacesIsNoProblem) {
  WriteFileBytes(dir_.Path("game/data/zdata_01.bh"), "old index");
  namespace fs = std::filesystem;
  const fs::path bh = dir_.Path("game/data/zdata_01.bh");
  fs::permissions(bh, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Pack({{"a.fsh", "data\\zdata_01.big", 1, 0}, {"b.fsh", "DATA\\ZDATA_01.BIG", 1, 0}});
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  fs::permissions(bh, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_THAT(report.problems, IsEmpty());
}

// A folder that takes no new file: named once, with the system's reason. Root
// writes through permission bits, so as root the folder is made immutable
// (chattr +i) instead, or the test is skipped when that cannot be done.
TEST_F(VerifyTest, NamesAFolderTheInstallCannotWriteIn) {
#if defined(_WIN32)
  GTEST_SKIP() << "a Windows folder's read-only mark does not stop new files";
#else
  namespace fs = std::filesystem;
  fs::create_directories(dir_.Path("game/data/kits"));
  Pack({{"a.fsh", "data\\kits\\", 0, 0}, {"b.fsh", "data\\kits\\", 0, 0}});
  const std::string kits = dir_.Path("game/data/kits");
  bool immutable = false;
  if (::geteuid() == 0) {
    immutable = std::system(("chattr +i '" + kits + "' 2>/dev/null").c_str()) == 0;
    if (!immutable) GTEST_SKIP() << "running as root and chattr +i is not available here";
  } else {
    fs::permissions(kits, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  if (immutable) {
    EXPECT_EQ(std::system(("chattr -i '" + kits + "'").c_str()), 0);
  } else {
    fs::permissions(kits, fs::perms::owner_all, fs::perm_options::add);
  }
  EXPECT_THAT(report.problems, ElementsAre(HasSubstr("cannot write in the folder \"" + game_ + "data\\kits\\\"")));
#endif
}

using QuietUi = test::QuietUi;

// Too little room on the game's volume (a fake figure: a full disk needs a
// mount): verify says how much is needed and free, and the install refuses
// with the same figures before writing anything.
TEST_F(VerifyTest, TooLittleFreeSpaceIsAProblemAndStopsTheInstall) {
  Pack({{"a.fsh", "data\\zdata_01.big", 1, 0}});
  SetFakeFreeBytes(1000);
  VerifyReport report = VerifyInstall(game_, test::kTestHost, PackPath());
  QuietUi ui;
  InstallRecordList records;
  const bool complete = RunInstall(game_, test::kTestHost, records, ui, PackPath()).complete;
  SetFakeFreeBytes(std::nullopt);
  EXPECT_THAT(report.problems, ElementsAre(HasSubstr("not enough free space in " + game_ + ": it needs 1.")));
  EXPECT_THAT(report.problems[0], HasSubstr(" MB (temp files and the install history), 0.0 MB are free"));
  EXPECT_FALSE(complete);
  EXPECT_THAT(ui.last, HasSubstr("Not enough free space for the install in " + game_ + ": it needs 1."));
  EXPECT_THAT(ui.last, HasSubstr("0.0 MB are free. Nothing was written."));
  // Only the game's lock, which every run takes first.
  EXPECT_THAT(test::ListFolder(dir_.Path("game")), ElementsAre("data", "zorbin-history"));
  EXPECT_THAT(test::ListFolder(dir_.Path("game/zorbin-history")), ElementsAre("lock"));
  EXPECT_THAT(test::ListFolder(dir_.Path("game/data")), ElementsAre("zdata_01.big"));
  // With the real figure both go ahead.
  EXPECT_TRUE(VerifyInstall(game_, test::kTestHost, PackPath()).ok());
}

}  // namespace
}  // namespace zorbin
