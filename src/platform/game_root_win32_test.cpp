#include "platform/game_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// A folder the install has passed is swapped, while a file in it is being
// written, for another folder or for a link (a host link is a reparse point
// to Wine): the rename into place and every later write through it are
// refused, naming the folder, and nothing lands in what is there now. What is
// read goes where the name leads now.
TEST(GameRootWin32Test, AFolderSwappedWhileZorbinWorksIsNotWrittenThrough) {
  struct Case {
    const char* what;
    bool link;
    const char* now;
  };
  const Case cases[] = {
      {"another folder", false, "another folder now"},
      {"a link", true, "a link now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("game/data/a.txt", "mine");
    dir.Write("elsewhere/a.txt", "mine");
    const std::string game = dir.Path("game") + "\\";
    const HostContext host = WithGameRoot(game, test::kTestHost);
    EXPECT_EQ(SourceFile::Open(game + "data\\a.txt", host)->size(), 4u);
    AtomicFile begun(game + "data\\a.txt", host);
    begun.Write("new", 3);
    fs::rename(dir.Path("game/data"), dir.Path("game/data.moved"));
    if (c.link) {
      std::error_code error;
      fs::create_directory_symlink(dir.Path("elsewhere"), dir.Path("game/data"), error);
      if (error) {
        std::printf("skipped: this system makes no link to a folder here (%s)\n", error.message().c_str());
        begun.Abandon();
        continue;
      }
    } else {
      fs::rename(dir.Path("elsewhere"), dir.Path("game/data"));
    }
    try {
      begun.Commit();
      ADD_FAILURE() << "the rename went through the swapped folder";
    } catch (const FileError& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.path(), game + "data\\a.txt");
      EXPECT_NE(message.find("\"" + game + "data\" changed while zorbin was working"), std::string::npos)
          << message;
      EXPECT_NE(message.find(c.now), std::string::npos) << message;
    }
    EXPECT_THROW(WriteFileAtomically(game + "data\\b.txt", host, "b", 1), FileError);
    EXPECT_THROW(CreateFolderDurably(game + "data\\kits", host), FileError);
    EXPECT_THROW(RemoveFileDurably(game + "data\\a.txt", host), FileError);
    EXPECT_EQ(SourceFile::Open(game + "data\\a.txt", host)->size(), 4u);
    const std::string now = c.link ? dir.Path("elsewhere") : dir.Path("game/data");
    EXPECT_EQ(ReadFileText(now + "\\a.txt"), "mine");
    EXPECT_EQ(test::ListFolder(now), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFileText(dir.Path("game/data.moved/a.txt")), "mine");
    // The temp file, closed once written, is removed by its name, which
    // leads through the swapped folder: it stays behind in the moved one
    // (harmless; a later run clears such leftovers).
    std::vector<std::string> moved;
    for (const std::string& name : test::ListFolder(dir.Path("game/data.moved")))
      if (!IsTempFileName(name)) moved.push_back(name);
    EXPECT_EQ(moved, std::vector<std::string>{"a.txt"});
  }
}

// The player's own arrangement is not a swap: a folder that was a link when
// first passed is written through, as are folders made meanwhile.
TEST(GameRootWin32Test, FoldersAsTheyWereFirstSeenAreWrittenThrough) {
  TempDir dir;
  dir.Write("disk2/data/a.txt", "mine");
  fs::create_directories(dir.Path("game"));
  const std::string game = dir.Path("game") + "\\";
  std::error_code error;
  fs::create_directory_symlink(dir.Path("disk2/data"), dir.Path("game/data"), error);
  const std::string data = error ? dir.Path("game/data") : dir.Path("disk2/data");
  if (error) fs::create_directories(data);
  const HostContext host = WithGameRoot(game, test::kTestHost);
  WriteFileAtomically(game + "data\\b.txt", host, "b", 1);
  CreateFolderDurably(game + "data\\kits", host);
  WriteFileAtomically(game + "data\\kits\\c.txt", host, "c", 1);
  WriteFileAtomically(game + "data\\b.txt", host, "bb", 2);
  EXPECT_EQ(ReadFileText(data + "\\b.txt"), "bb");
  EXPECT_EQ(ReadFileText(data + "\\kits\\c.txt"), "c");
}

// The game folder's own name led elsewhere (the folder renamed and another
// put in its place): nothing is written there.
TEST(GameRootWin32Test, AGameFolderReplacedMeanwhileIsNotWritten) {
  TempDir dir;
  dir.Write("game/fifa.fat", "table");
  const std::string game = dir.Path("game") + "\\";
  const HostContext host = WithGameRoot(game, test::kTestHost);
  fs::rename(dir.Path("game"), dir.Path("game.moved"));
  fs::create_directories(dir.Path("game"));
  EXPECT_THROW(WriteFileAtomically(game + "fifa.fat", host, "new", 3), FileError);
  EXPECT_TRUE(test::ListFolder(dir.Path("game")).empty());
  EXPECT_EQ(ReadFileText(dir.Path("game.moved/fifa.fat")), "table");
}

// The walk goes by name, so a swap just after it would go unseen there: the
// handle of a file made for writing is judged by where the system says it
// is. One made in the folder passed is accepted; one that the swap put
// elsewhere is refused, naming the folder.
TEST(GameRootWin32Test, AFileIsJudgedByWhereItsHandleIs) {
  TempDir dir;
  dir.Write("game/data/a.txt", "mine");
  dir.Write("elsewhere/a.txt", "mine");
  const std::string game = dir.Path("game") + "\\";
  const HostContext host = WithGameRoot(game, test::kTestHost);
  CheckLinksOnTheWay(game + "data\\a.txt", host);
  struct Case {
    const char* what;
    std::string file;
    bool accepted;
  };
  const Case cases[] = {
      {"in the folder passed", dir.Path("game/data/a.txt"), true},
      {"in another folder", dir.Path("elsewhere/a.txt"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE handle = CreateFileA(c.file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const intptr_t file = reinterpret_cast<intptr_t>(handle);
    if (c.accepted) {
      EXPECT_NO_THROW(CheckOpenedInPlace(file, game + "data\\a.txt", host));
    } else {
      try {
        CheckOpenedInPlace(file, game + "data\\a.txt", host);
        ADD_FAILURE() << "a file in another folder was taken for one in the game";
      } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + game + "data\" changed while zorbin was working"),
                  std::string::npos)
            << e.what();
      }
    }
    CloseHandle(handle);
  }
}

}  // namespace
}  // namespace zorbin
