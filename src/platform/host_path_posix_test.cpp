/*
 * Checks the translation of Windows-style paths into host paths, against real folders and links,
 * because case matching reads the directories themselves. The fixture lays out a small tree in a
 * temp folder. Tests that need a drive or a share add a Wine prefix beside it and pass that
 * through the HostContext. Expected results name the links under dosdevices rather than their
 * targets, since HostPath leaves it to the kernel to follow them.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "text/code_page.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;
using namespace test;

class HostPathTest : public ::testing::Test {
 protected:
  // The names on disk mix upper and lower case so that the tests can ask for them in another case.
  void SetUp() override {
    root_ = dir_.Path();
    WriteFileBytes(dir_.path() / "Game" / "Data" / "ZDATA_01.BIG", std::string("BIGF"));
    fs::create_directories(dir_.path() / "Game" / "Data" / "Kits");
  }
  TempDir dir_;
  std::string root_;
  // Tests may set the prefix here freely: gtest builds a new fixture for each test.
  HostContext host_;
};

TEST_F(HostPathTest, MatchesExistingComponentsIgnoringCase) {
  // Doubled and trailing separators give empty components, which are dropped. A component with no
  // match keeps its given spelling, and so does what follows it: "New Folder" cannot be opened, so
  // "x.big" is appended as it is.
  struct Case {
    std::string windows;
    std::string host;
  } cases[] = {
      {root_ + "\\game\\data\\zdata_01.big", root_ + "/Game/Data/ZDATA_01.BIG"},
      {root_ + "/GAME/data\\Zdata_01.Big", root_ + "/Game/Data/ZDATA_01.BIG"},
      {root_ + "\\\\Game\\\\Data\\\\", root_ + "/Game/Data"},
      {root_ + "\\game\\data\\kits\\new.rx2", root_ + "/Game/Data/Kits/new.rx2"},
      {root_ + "\\game\\data\\New Folder\\x.big", root_ + "/Game/Data/New Folder/x.big"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.windows, host_), c.host) << c.windows;
}

TEST_F(HostPathTest, ExactNameWinsOverOtherCase) {
  // Needs a case-sensitive file system, where both spellings exist side by side. Join looks for
  // the exact name before it scans the folder, so the scan's order cannot decide which is found.
  WriteFileBytes(dir_.path() / "Game" / "Data" / "zdata_01.big", std::string("other"));
  EXPECT_EQ(HostPath(root_ + "\\Game\\Data\\zdata_01.big", host_), root_ + "/Game/Data/zdata_01.big");
  EXPECT_EQ(HostPath(root_ + "\\Game\\Data\\ZDATA_01.BIG", host_), root_ + "/Game/Data/ZDATA_01.BIG");
}

TEST_F(HostPathTest, RelativePathsStayRelative) {
  // With no drive or leading slash the host part starts empty, so the first component is looked up
  // in the current folder and gets no slash before it.
  EXPECT_EQ(HostPath("data\\kits\\", host_), "data/kits");
  EXPECT_EQ(HostPath("files.data", host_), "files.data");
}

TEST_F(HostPathTest, DriveLetterGoesThroughPrefixDosDevices) {
  fs::path prefix = dir_.path() / "prefix";
  fs::create_directories(prefix / "dosdevices");
  // The link is lower case because the drive letter is folded before the lookup: "C:" and "c:"
  // both reach it.
  fs::create_directory_symlink(dir_.path() / "Game", prefix / "dosdevices" / "c:");
  host_.winePrefix = prefix.string();
  EXPECT_EQ(WinePrefix(host_), prefix.string());

  std::string dos = prefix.string() + "/dosdevices/c:";
  EXPECT_EQ(HostPath("C:\\DATA\\zdata_01.big", host_), dos + "/Data/ZDATA_01.BIG");
  EXPECT_EQ(HostPath("c:/data/kits/", host_), dos + "/Data/Kits");
  EXPECT_TRUE(PathExists("C:\\data\\ZDATA_01.big", host_));
  EXPECT_TRUE(FolderExists("C:\\Data\\KITS\\", host_));
  // No "d:" link exists, so the path is still composed but stat fails on it.
  EXPECT_FALSE(PathExists("D:\\data\\ZDATA_01.big", host_));
}

// As on Windows, ".." never leaves a drive: at its root it stays there.
TEST_F(HostPathTest, DotDotStopsAtTheDrivesRoot) {
  fs::path prefix = dir_.path() / "prefix";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink(dir_.path() / "Game", prefix / "dosdevices" / "c:");
  host_.winePrefix = prefix.string();
  const std::string dos = prefix.string() + "/dosdevices/c:";
  // In "C:\Data\..\..\Data\zdata_01.big" the first ".." removes "Data", the second finds nothing
  // left to remove, and the rest is then matched from the root.
  struct Case {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\..\\..\\g1\\", dos + "/g1"},
      {"C:\\..", dos},
      {"c:/../data/./kits/", dos + "/Data/Kits"},
      {"C:\\Data\\..\\..\\Data\\zdata_01.big", dos + "/Data/ZDATA_01.BIG"},
      {"C:\\Data\\Kits\\..\\x", dos + "/Data/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.windows, host_), c.host) << c.windows;
}

// The other spellings a registry value may use, resolved as Wine resolves them.
TEST_F(HostPathTest, RootedUncAndLongFormsAsWineReadsThem) {
  fs::path prefix = dir_.path() / "prefix";
  fs::create_directories(prefix / "dosdevices" / "unc" / "server");
  fs::create_directory_symlink(dir_.path() / "Game", prefix / "dosdevices" / "c:");
  fs::create_directory_symlink(dir_.path() / "Game",
                               prefix / "dosdevices" / "unc" / "server" / "share");
  // Code page 0 passes the path's bytes on without conversion.
  const HostContext host{prefix.string(), 0};
  const std::string dos = prefix.string() + "/dosdevices/c:";
  const std::string unc = prefix.string() + "/dosdevices/unc";
  // "\\?\UNC\server\share\data" loses its first four characters, then "UNC" gives way to a
  // backslash, leaving "\\server\share\data" for the share branch. After "unix" either slash is
  // accepted.
  struct Case {
    std::string windows;
    std::string host;
  } cases[] = {
      {"\\data\\zdata_01.big", dos + "/Data/ZDATA_01.BIG"},                // rooted: C:
      {"\\..\\data\\", dos + "/Data"},
      {"\\\\server\\share\\data\\kits\\", unc + "/server/share/Data/Kits"},
      {"\\\\?\\UNC\\server\\share\\data", unc + "/server/share/Data"},
      {"\\\\?\\C:\\data\\zdata_01.big", dos + "/Data/ZDATA_01.BIG"},
      {"\\??\\c:\\data", dos + "/Data"},
      {"\\\\?\\unix" + root_ + "/game/data", root_ + "/Game/Data"},
      {"\\\\?\\unix\\" + root_.substr(1) + "\\GAME\\Data\\kits", root_ + "/Game/Data/Kits"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.windows, host), c.host) << c.windows;
}

// A prefix Wine has not started yet has no dosdevices: C: is its drive_c.
TEST_F(HostPathTest, APrefixWithoutDosDevicesHasDriveCAsC) {
  fs::path prefix = dir_.path() / "bare";
  WriteFileBytes(prefix / "drive_c" / "Games" / "zdata_01.big", std::string("BIGF"));
  const HostContext host{prefix.string(), 0};
  EXPECT_EQ(HostPath("C:\\games\\ZDATA_01.BIG", host), prefix.string() + "/drive_c/Games/zdata_01.big");
  EXPECT_EQ(HostPath("\\Games\\", host), prefix.string() + "/drive_c/Games");
  // Only C: falls back to drive_c; another letter still names its dosdevices entry, though none is
  // there.
  EXPECT_EQ(HostPath("D:\\x", host), prefix.string() + "/dosdevices/d:/x");
}

// The pack's path is the host's, whatever the code page cannot hold.
TEST_F(HostPathTest, AVerbatimHostPathIsTakenAsItIs) {
  const HostContext host{"", 1252};
  const std::string cyrillic =
      root_ + "/\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438/files.data";
  EXPECT_EQ(HostPath(VerbatimHostPath(cyrillic), host), cyrillic);
  // No case matching either.
  EXPECT_EQ(HostPath(VerbatimHostPath(root_ + "/game/x"), host), root_ + "/game/x");
  // A name after the folder is text of the code page, matched as any name.
  EXPECT_EQ(HostPath(VerbatimHostPath(root_ + "/", GameText("GAME\\data\\zdata_01.big")), host),
            root_ + "/Game/Data/ZDATA_01.BIG");
  // Byte 0xFC is "ü" in code page 1252 and becomes two bytes in UTF-8, so the part after the
  // folder is converted while the folder is not.
  EXPECT_EQ(HostPath(VerbatimHostPath(root_ + "/", GameText("\xfc.data")), host), root_ + "/\u00fc.data");
}

TEST_F(HostPathTest, WinePrefixFallsBackToEnvironment) {
  // The expected value is worked out from the environment the test runs in, with an empty
  // WINEPREFIX counting as unset, so it holds whether or not the variable is set.
  std::string expected;
  if (const char* env = std::getenv("WINEPREFIX"); env != nullptr && *env != '\0') {
    expected = env;
  } else {
    expected = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.wine";
  }
  EXPECT_EQ(WinePrefix(HostContext{}), expected);
}

}  // namespace
}  // namespace zorbin
