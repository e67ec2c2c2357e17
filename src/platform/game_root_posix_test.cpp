/*
 * Checks on real temporary folders which links and path spellings the file layer accepts once a
 * context carries a game root. The cases build a game folder, open the root with WithGameRoot,
 * then read and write through that context. Results are checked by direct paths that bypass the
 * root, so a write that landed in the wrong folder shows up.
 */
#include "platform/game_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/source_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using test::ReadFileText;
using test::TempDir;
namespace fs = std::filesystem;

// Each case runs with openat2 (where the kernel has it) and with the walk a
// component at a time, which must judge alike.
class GameRootTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { UseOneCallResolveForTests(GetParam()); }
  // The switch belongs to no context, so it is set back here; otherwise the walk would stay in
  // force for later tests in the same process.
  void TearDown() override { UseOneCallResolveForTests(true); }
};

TEST_P(GameRootTest, LinksAreFollowedOnlyWhenTheirOwnerMayBeTrusted) {
  struct Case {
    const char* what;
    bool plantedByOther;  // the link belongs to another user (needs root)
    bool followed;
  };
  const Case cases[] = {
      {"the player's own link (data on another disk)", false, true},
      {"a link another user made", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only this case is passed over, so the player's own link is still tested without root.
    if (c.plantedByOther && ::geteuid() != 0) {
      std::printf("skipped: %s needs root to give a link another owner\n", c.what);
      continue;
    }
    TempDir dir;
    dir.Write("disk2/data/zdata_01.big", "archive");
    fs::create_directories(dir.Path("game"));
    fs::create_directory_symlink(dir.Path("disk2/data"), dir.Path("game/data"));
    if (c.plantedByOther) {
      // lchown changes the link itself, not the folder it leads to. The test runs as root here, so
      // user 4242 is neither the effective user nor root, and the link is not trusted.
      ASSERT_EQ(::lchown(dir.Path("game/data").c_str(), 4242, 4242), 0);
    }
    const std::string game = dir.Path("game") + "/";
    const HostContext host = WithGameRoot(game, test::kTestHost);
    if (c.followed) {
      EXPECT_EQ(SourceFile::Open(game + "data/zdata_01.big", host)->size(), 7u);
      WriteFileAtomically(game + "data/new.txt", host, "new", 3);
      EXPECT_EQ(ReadFileText(dir.Path("disk2/data/new.txt")), "new");
    } else {
      EXPECT_THROW(SourceFile::Open(game + "data/zdata_01.big", host), FileError);
      EXPECT_THROW(WriteFileAtomically(game + "data/new.txt", host, "new", 3), FileError);
      EXPECT_THROW(RemoveFileDurably(game + "data/zdata_01.big", host), FileError);
      EXPECT_FALSE(fs::exists(dir.Path("disk2/data/new.txt")));
      EXPECT_TRUE(fs::exists(dir.Path("disk2/data/zdata_01.big")));
    }
  }
}

TEST_P(GameRootTest, AFolderSwappedForALinkIsNotWrittenThrough) {
  TempDir dir;
  dir.Write("game/data/a.txt", "mine");
  dir.Write("elsewhere/a.txt", "mine");
  const std::string game = dir.Path("game") + "/";
  const HostContext host = WithGameRoot(game, test::kTestHost);
  // Seen once as a plain folder, and a file begun in it.
  EXPECT_EQ(SourceFile::Open(game + "data/a.txt", host)->size(), 4u);
  // Begun before the swap, so that Commit has to notice a change that came after the file was
  // opened. The open above has already made the root remember data as a plain folder.
  AtomicFile begun(game + "data/a.txt", host);
  begun.Write("new", 3);
  fs::rename(dir.Path("game/data"), dir.Path("game/data.moved"));
  fs::create_directory_symlink(dir.Path("elsewhere"), dir.Path("game/data"));
  EXPECT_THROW(begun.Commit(), FileError);
  EXPECT_THROW(WriteFileAtomically(game + "data/b.txt", host, "b", 1), FileError);
  EXPECT_THROW(CreateFolderDurably(game + "data/kits", host), FileError);
  // What is read goes where the link leads now.
  EXPECT_EQ(SourceFile::Open(game + "data/a.txt", host)->size(), 4u);
  EXPECT_EQ(ReadFileText(dir.Path("elsewhere/a.txt")), "mine");
  EXPECT_EQ(ReadFileText(dir.Path("game/data.moved/a.txt")), "mine");
  // A listing of just a.txt on both sides shows that the refused calls left neither b.txt nor kits
  // behind the link, and that the failed commit left no extra file in the moved folder.
  EXPECT_EQ(test::ListFolder(dir.Path("elsewhere")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(test::ListFolder(dir.Path("game/data.moved")), std::vector<std::string>{"a.txt"});
}

TEST_P(GameRootTest, APathThatClimbsOutOfTheGameIsRefused) {
  TempDir dir;
  dir.Write("game/data/a.txt", "mine");
  const std::string game = dir.Path("game") + "/";
  const HostContext host = WithGameRoot(game, test::kTestHost);
  // The first ".." cancels data and the second leaves the game folder, so the name means out.txt
  // beside game, which is where the next line looks.
  EXPECT_THROW(WriteFileAtomically(game + "data/../../out.txt", host, "x", 1), FileError);
  EXPECT_FALSE(fs::exists(dir.Path("out.txt")));
  // Inside, ".." is taken by the names, as Windows takes it.
  WriteFileAtomically(game + "data/../data/b.txt", host, "b", 1);
  EXPECT_EQ(ReadFileText(dir.Path("game/data/b.txt")), "b");
}

TEST_P(GameRootTest, TheCheckForAWritableFolderWritesNothing) {
  TempDir dir;
  dir.Write("game/data/a.txt", "mine");
  const std::string game = dir.Path("game") + "/";
  const HostContext host = WithGameRoot(game, test::kTestHost);
  const auto before = fs::last_write_time(dir.Path("game/data"));
  EXPECT_EQ(FolderNotWritable(game + "data", host), std::nullopt);
  // Creating and then removing a trial file would leave the listing unchanged but update the
  // folder's modification time, so both are compared.
  EXPECT_EQ(fs::last_write_time(dir.Path("game/data")), before);
  EXPECT_EQ(test::ListFolder(dir.Path("game/data")), std::vector<std::string>{"a.txt"});
}

// Bool() runs each case with false and with true; the names given here end the test names in Walk
// or OneCall, which tells the two runs apart in a report.
INSTANTIATE_TEST_SUITE_P(Methods, GameRootTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& method) {
                           return std::string(method.param ? "OneCall" : "Walk");
                         });

}  // namespace
}  // namespace zorbin
