#include "text/code_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/host_path.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

class PathCodePageTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  HostContext host_;
};

TEST_F(PathCodePageTest, NarrowNamesBecomeUtf8HostNames) {
  std::filesystem::create_directories(dir_.path() / "Spiele" / "FIFA 2005 \xc3\x9c" / "Data");
  host_.codePage = 1252;
  // Existing folders are matched ignoring ASCII case after the conversion.
  EXPECT_EQ(HostPath(dir_.Path() + "\\spiele\\FIFA 2005 \xdc\\data\\new.txt", host_),
            dir_.Path() + "/Spiele/FIFA 2005 \xc3\x9c/Data/new.txt");
  EXPECT_TRUE(FolderExists(dir_.Path() + "\\Spiele\\FIFA 2005 \xdc\\", host_));
  host_.codePage = 1251;
  EXPECT_EQ(HostPath(dir_.Path() + "/\xf4\xee\xf0\xec\xe0.txt", host_),
            dir_.Path() + "/\xd1\x84\xd0\xbe\xd1\x80\xd0\xbc\xd0\xb0.txt");
  host_.codePage = 0;
  EXPECT_EQ(HostPath(dir_.Path() + "/\xd1\x84.txt", host_), dir_.Path() + "/\xd1\x84.txt");
}

TEST_F(PathCodePageTest, BytesThatAreNoTextOfTheCodePageAreAnError) {
  // 0x81 starts a two-byte character of code page 932, which "." cannot end:
  // no name on disk may stand for it.
  host_.codePage = 932;
  EXPECT_THROW(HostPath(dir_.Path() + "/a\x81.txt", host_), Error);
  EXPECT_FALSE(PathExists(dir_.Path() + "/a\x81.txt", host_));
  try {
    HostPath("data\\a\x81.txt", host_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("code page 932"), std::string::npos) << e.what();
  }
}

// The error names the path in the program's own text, which messages show
// through the code page once: a letter of it comes out as that letter, not as
// the code page's reading of its UTF-8.
TEST_F(PathCodePageTest, TheErrorNamesThePathAsGameText) {
  host_.codePage = 1253;
  const std::string path = "data\\\xe1\xaa.txt";  // alpha, then a byte 1253 leaves unassigned
  try {
    HostPath(path, host_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(DisplayFromCodePage(GameText(e.path()), 1253), "data\\\xce\xb1\\xAA.txt");
  }
}

}  // namespace
}  // namespace zorbin
