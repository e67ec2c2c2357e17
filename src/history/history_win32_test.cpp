// The install history on Windows: archives held open by another handle while
// the install replaces them, and names that differ only in letter case, which
// Windows takes for one file.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "history/history.h"
#include "install/install_run.h"
#include "platform/atomic_file.h"
#include "testsupport/big_builder.h"
#include "testsupport/game_snapshot.h"
#include "testsupport/temp_dir.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using ::testing::HasSubstr;
using namespace test;

using Quiet = test::QuietUi;

using Files = GameFiles;

class HistoryWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("game\\data\\kits"));
    game_ = dir_.Path("game") + "\\";
    WriteFileBytes(dir_.Path("game\\data\\zdata_01.big"), MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}}));
    WriteFileBytes(dir_.Path("game\\data\\zdata_02.big"), MakeBig({{"c.fsh", "CCC"}}));
    WriteFileBytes(dir_.Path("game\\data\\kits\\old.txt"), std::string("old"));
  }
  // Every file of the game but the history, temp files included.
  Files GameFiles() { return SnapshotOfGame(dir_.Path("game")); }
  std::vector<std::string> Journals() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path("game\\zorbin-history"), ec)) {
      if (e.path().extension() == ".journal") names.push_back(e.path().filename().string());
    }
    return names;
  }
  // Replaces an entry of each archive (zdata_01 first) and writes a loose file.
  bool Install() {
    WriteFileBytes(dir_.Path("files.data"),
                   MakeBig({{"install.exec", MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 1},
                                                         {"old.txt", "data\\kits\\", 0, 0},
                                                         {"c.fsh", "data\\zdata_02.big", 1, 1}})},
                            {"a.fsh", "new a"},
                            {"old.txt", "new old"},
                            {"c.fsh", "new c"}}));
    InstallRecordList records;
    return RunInstall(game_, test::kTestHost, records, ui_, dir_.Path("files.data")).complete;
  }
  HANDLE Hold(const char* relative, DWORD share) {
    return CreateFileA(dir_.Path(relative).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  test::TempDir dir_;
  std::string game_;
  Quiet ui_;
};

// The second archive is held open by a reader that lets others read but not
// replace it, as the running game holds its archives: the install refuses
// before it writes anything (not after a whole run and its roll-back), naming
// the file and what to do.
TEST_F(HistoryWin32Test, AnArchiveHeldAgainstReplacingStopsTheInstallBeforeItWrites) {
  const Files before = GameFiles();
  HANDLE held = Hold("game\\data\\zdata_02.big", FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const bool complete = Install();
  CloseHandle(held);
  EXPECT_FALSE(complete);
  EXPECT_THAT(ui_.last, HasSubstr("zdata_02.big, so nothing was installed"));
  EXPECT_THAT(ui_.last, HasSubstr("another program has it open (the game?)"));
  EXPECT_THAT(ui_.last, HasSubstr("close it and try again"));
  EXPECT_EQ(GameFiles(), before);
  EXPECT_THAT(Journals(), ::testing::IsEmpty());
}

// Held by a reader that shares everything, deleting included (a scanner): the
// install either replaces it, or fails cleanly and rolls back; never a third
// state, never a temp file left.
TEST_F(HistoryWin32Test, AnArchiveHeldWithSharingIsReplacedOrRolledBack) {
  const Files before = GameFiles();
  HANDLE held = Hold("game\\data\\zdata_02.big", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const bool complete = Install();
  CloseHandle(held);
  if (complete) {
    EXPECT_EQ(ReadFileBytes(dir_.Path("game\\data\\kits\\old.txt")), std::vector<uint8_t>({'n', 'e', 'w', ' ', 'o', 'l', 'd'}));
    EXPECT_EQ(Journals().size(), 1u);
    UndoNewest(game_, test::kTestHost);
  } else {
    EXPECT_THAT(ui_.last, HasSubstr("zdata_02.big"));
    EXPECT_THAT(Journals(), ::testing::IsEmpty());
  }
  EXPECT_EQ(GameFiles(), before);
}

// A holder that lets go while the replace is being retried: the install goes
// on (or, if the system was too slow to let go in time, is rolled back).
TEST_F(HistoryWin32Test, AHolderThatLetsGoDuringTheRetriesIsWaitedFor) {
  const Files before = GameFiles();
  HANDLE held = Hold("game\\data\\zdata_02.big", FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Lets go once the install has begun writing the archive's temp file.
  std::thread release([&] {
    const std::string pattern = dir_.Path("game\\data\\zdata_02.big.zorbin-tmp-*");
    for (int i = 0; i < 2000; ++i) {
      WIN32_FIND_DATAA found;
      HANDLE find = FindFirstFileA(pattern.c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        break;
      }
      Sleep(1);
    }
    Sleep(60);
    CloseHandle(held);
  });
  const bool complete = Install();
  release.join();
  if (complete) {
    EXPECT_EQ(ReadFileBytes(dir_.Path("game\\data\\kits\\old.txt")), std::vector<uint8_t>({'n', 'e', 'w', ' ', 'o', 'l', 'd'}));
    UndoNewest(game_, test::kTestHost);
  } else {
    std::printf("the holder let go too late; the install was rolled back: %s\n", ui_.last.c_str());
  }
  EXPECT_EQ(GameFiles(), before);
  EXPECT_THAT(Journals(), ::testing::IsEmpty());
}

// One archive named as X and as x (and one loose file likewise): one file to
// Windows, so one file in the history, kept once and restored once.
TEST_F(HistoryWin32Test, CaseDifferentSpellingsOfOneArchiveAreOneFile) {
  const Files before = GameFiles();
  WriteFileBytes(dir_.Path("files.data"),
                 MakeBig({{"install.exec", MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 1},
                                                       {"n.fsh", "data\\zdata_02.big", 1, 0},
                                                       {"n.fsh", "DATA\\ZDATA_01.BIG", 1, 0},
                                                       {"b.fsh", "Data\\Zdata_01.Big", 1, 1},
                                                       {"old.txt", "data\\kits\\", 0, 0},
                                                       {"OLD.TXT", "DATA\\KITS\\", 0, 0}})},
                          {"a.fsh", "new a"},
                          {"n.fsh", "N"},
                          {"b.fsh", "new b"},
                          {"old.txt", "new old"}}));
  InstallRecordList records;
  ASSERT_TRUE(RunInstall(game_, test::kTestHost, records, ui_, dir_.Path("files.data")).complete) << ui_.last;
  const std::vector<FoundEntry> history = ReadHistory(game_, test::kTestHost);
  ASSERT_EQ(history.size(), 1u);
  ASSERT_TRUE(history[0].entry.has_value()) << history[0].damage;
  std::map<std::string, int> archives;
  int loose = 0;
  for (const HistoryFile& f : history[0].entry->files) {
    if (f.kind == PlannedFileKind::kArchive) ++archives[f.relative];
    if (f.kind == PlannedFileKind::kLooseFile) ++loose;
  }
  // Each file as the install first spelt it.
  EXPECT_EQ(archives, (std::map<std::string, int>{{"data\\zdata_01.big", 1}, {"data\\zdata_02.big", 1}}));
  EXPECT_EQ(loose, 1);
  // zdata_01 was written three times (X, Y, then two spellings of X, each a
  // stretch of its own): three states, all under one file.
  for (const HistoryFile& f : history[0].entry->files) {
    if (f.relative == "data\\zdata_01.big") {
      EXPECT_EQ(f.written.size(), 3u);
    }
  }
  EXPECT_EQ(WhyNotUndoable(game_, test::kTestHost, history[0], true), "");
  UndoNewest(game_, test::kTestHost);
  EXPECT_EQ(GameFiles(), before);
}

}  // namespace
}  // namespace zorbin
