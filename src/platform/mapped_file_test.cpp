/*
 * Checks MappedFile on real files in a temporary folder: the bytes and size of a mapping, what a
 * move and a repeated Close leave behind, and that a missing file or a folder raises FileError.
 */
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/error.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

TEST(MappedFile, MapsWholeFile) {
  TempDir dir;
  std::string path = dir.Path("a.big");
  // The explicit length 7 keeps the zero byte and what follows it; without it the string would end
  // after BIGF.
  WriteFileBytes(path, std::string("BIGF\0\x01\x02", 7));
  MappedFile file = MappedFile::Open(path, test::kTestHost);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.path(), path);
  ASSERT_EQ(file.size(), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()),
            std::string("BIGF\0\x01\x02", 7));
  EXPECT_NE(file.native_handle(), -1);

  MappedFile moved = std::move(file);
  // Reading the moved-from object is intended: the move resets its fields, so the descriptor has
  // one owner.
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.native_handle(), -1);
  ASSERT_TRUE(moved.is_open());
  EXPECT_EQ(moved.data()[0], 'B');

  moved.Close();
  EXPECT_FALSE(moved.is_open());
  EXPECT_EQ(moved.data(), nullptr);
  // A second Close finds data_ null and handle_ -1, and must do nothing.
  moved.Close();
}

TEST(MappedFile, EmptyFileMapsToSizeZero) {
  TempDir dir;
  std::string path = dir.Path("empty.big");
  WriteFileBytes(path, std::string());
  MappedFile file = MappedFile::Open(path, test::kTestHost);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.size(), 0u);
}

TEST(MappedFile, MissingFileRaisesErrorNamingPath) {
  TempDir dir;
  std::string path = dir.Path("missing.big");
  try {
    MappedFile::Open(path, test::kTestHost);
    FAIL() << "no error for a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    EXPECT_NE(e.code(), 0);
    // A cause longer than the bare prefix shows that a system error text follows it.
    EXPECT_GT(e.cause().size(), std::string("cannot open for reading: ").size()) << e.cause();
  }
}

TEST(MappedFile, FolderIsNotAFile) {
  TempDir dir;
  EXPECT_THROW(MappedFile::Open(dir.Path(), test::kTestHost), FileError);
}

}  // namespace
}  // namespace zorbin
