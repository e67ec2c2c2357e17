#include "platform/resolved_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

class FolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("game/data/zdata_01.big", "archive");
    dir_.Write("game/data/kits/old.txt", "old");
    dir_.Write("elsewhere/data/moved.txt", "moved");
    game_ = dir_.Path("game") + "/";
  }

  test::TempDir dir_;
  std::string game_;
};

// Every spelling of one file is that file, named by its identity: the stored
// folders, "." and ".." applied by name, one kind of separator.
TEST_F(FolderFilesTest, EverySpellingOfAFileIsOneFile) {
  struct Case {
    const char* first;
    std::vector<const char*> others;
    const char* identity;
  };
  const std::vector<Case> cases = {
      {"data\\zdata_01.big",
       {".\\data\\zdata_01.big", "data\\..\\data\\zdata_01.big", "data\\\\zdata_01.big", "DATA\\ZDATA_01.BIG",
        "data/zdata_01.big", "./data//kits/../zdata_01.big"},
       "data\\zdata_01.big"},
      // Not there yet: the same folder and the same name ignoring case.
      {"data\\kits\\new.txt",
       {".\\data\\kits\\new.txt", "data\\..\\data\\kits\\new.txt", "data\\\\kits\\new.txt", "DATA\\KITS\\NEW.TXT",
        "data/kits/new.txt"},
       "data\\kits\\new.txt"},
      {"Nowhere\\x.txt", {"nowhere\\X.TXT", ".\\NOWHERE\\.\\x.txt"}, "Nowhere\\x.txt"},
  };
  for (const Case& c : cases) {
    FolderFiles files(game_, test::kTestHost);
    const std::optional<size_t> first = files.IndexOf(c.first);
    ASSERT_TRUE(first) << c.first;
    EXPECT_EQ(files.at(*first).relative, c.identity);
    for (const char* other : c.others) {
      SCOPED_TRACE(other);
      EXPECT_EQ(files.IndexOf(other), first);
    }
    EXPECT_EQ(files.size(), 1u);
  }
  FolderFiles files(game_, test::kTestHost);
  EXPECT_TRUE(files.at(*files.IndexOf("data\\zdata_01.big")).exists);
  EXPECT_FALSE(files.at(*files.IndexOf("data\\zdata_01.bh")).exists);
  EXPECT_NE(files.IndexOf("data\\zdata_01.big"), files.IndexOf("data\\zdata_01.bh"));
}

// The file's own name keeps the case it is written in (a new file is made so;
// a stored one keeps its name when replaced), the folders on the way are the
// stored ones.
TEST_F(FolderFilesTest, TheIdentityOfEachSpellingKeepsItsOwnLetterCase) {
  FolderFiles files(game_, test::kTestHost);
  EXPECT_EQ(files.Identity("DATA\\KITS\\OLD.TXT"), "data\\kits\\OLD.TXT");
  EXPECT_EQ(files.Identity(".\\data\\kits\\old.txt"), "data\\kits\\old.txt");
  EXPECT_EQ(files.IndexOf("DATA\\KITS\\OLD.TXT"), files.IndexOf("data\\kits\\old.txt"));
  EXPECT_EQ(files.at(*files.IndexOf("data\\kits\\old.txt")).relative, "data\\kits\\OLD.TXT");
}

TEST_F(FolderFilesTest, DotDotThatClimbsOutNamesNoFileOfTheFolder) {
  FolderFiles files(game_, test::kTestHost);
  for (const char* outside : {"..\\x", "data\\..\\..\\x", "..", "", ".\\", "data\\.."}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(files.IndexOf(outside), std::nullopt);
  }
}

// Without a folder the text alone decides.
TEST_F(FolderFilesTest, WithoutAFolderTheTextIsNormalised) {
  FolderFiles files("", test::kTestHost);
  const std::optional<size_t> a = files.IndexOf("data\\kits\\new.txt");
  EXPECT_EQ(files.IndexOf(".\\data//kits\\NEW.TXT"), a);
  EXPECT_EQ(files.IndexOf("data\\x\\..\\kits\\new.txt"), a);
  EXPECT_NE(files.IndexOf("data\\kits\\other.txt"), a);
  EXPECT_EQ(files.at(*a).relative, "data\\kits\\new.txt");
}

// A link inside the folder stays a component of the identity, wherever it
// leads; two ways to one folder are one folder; a link as the file's own name
// is a file of its own (a write replaces the link, never its target).
TEST_F(FolderFilesTest, LinksAreComponentsAndTwoWaysToAFolderAreOne) {
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir_.Path("elsewhere/data"), dir_.Path("game/moved"), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  std::filesystem::create_directory_symlink(dir_.Path("game/data/kits"), dir_.Path("game/kits2"), ec);
  std::filesystem::create_symlink(dir_.Path("game/data/kits/old.txt"), dir_.Path("game/data/old-link.txt"), ec);
  ASSERT_FALSE(ec) << ec.message();
  FolderFiles files(game_, test::kTestHost);
  const std::optional<size_t> moved = files.IndexOf("moved\\moved.txt");
  ASSERT_TRUE(moved);
  EXPECT_EQ(files.at(*moved).relative, "moved\\moved.txt");
  EXPECT_TRUE(files.at(*moved).exists);
  const std::optional<size_t> old = files.IndexOf("data\\kits\\old.txt");
  EXPECT_EQ(files.IndexOf("kits2\\old.txt"), old);
  EXPECT_EQ(files.IndexOf("KITS2\\new.txt"), files.IndexOf("data\\kits\\new.txt"));
  EXPECT_NE(files.IndexOf("data\\old-link.txt"), old);
  // Two names of one file on the system (a hard link) are one file.
  std::filesystem::create_hard_link(dir_.Path("game/data/kits/old.txt"), dir_.Path("game/old-hard.txt"), ec);
  if (!ec) {
    EXPECT_EQ(files.IndexOf("OLD-HARD.TXT"), old);
  }
}

}  // namespace
}  // namespace zorbin
