/*
 * Checks that UTF-16 paths and narrow host paths turn into each other without loss, first as
 * strings alone, then on a real file. The string cases compare exact bytes, so they are tied to
 * one ANSI code page. The file test hands one converted path to the existence checks, the mapping
 * and the std::filesystem conversions, which must agree on the file it names.
 */
#include "platform/wide_path_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/host_name.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

// A string, not a character, so that + with a literal joins text; a char plus a literal would only
// move the pointer.
const std::string kMark(1, kVerbatimHostMark);

TEST(WidePath, NamesTheAnsiCodePageCannotHoldAreMarkedOneByOne) {
  // The expected bytes depend on the code page: 1252 holds U+00F6 as F6 and has no Cyrillic,
  // whereas 1251 would hold the Cyrillic letters unmarked.
  if (GetACP() != 1252) GTEST_SKIP() << "written for the ANSI code page 1252";
  struct {
    const char* name;
    std::wstring wide;
    std::string system;
  } cases[] = {
      {"ASCII", L"C:\\Games\\FIFA 2005\\files.data", "C:\\Games\\FIFA 2005\\files.data"},
      {"in the code page", L"C:\\K\u00f6ln\\files.data", "C:\\K\xf6ln\\files.data"},
      {"Cyrillic and Korean", L"C:\\Users\\\u041f\u0430\u043f\u043a\u0430 \ud55c\\files.data",
       "C:\\Users\\" + kMark + "\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xed\x95\x9c" + kMark + "\\files.data"},
      {"two names, either separator", L"Z:/\u0444/b\\\u0436.txt", "Z:/" + kMark + "\xd1\x84" + kMark + "/b\\" + kMark +
                                                                       "\xd0\xb6.txt" + kMark},
      {"a letter outside the plane", L"\U0001F600.txt", kMark + "\xf0\x9f\x98\x80.txt" + kMark},
      {"empty", L"", ""},
  };
  for (const auto& c : cases) {
    // Both directions are compared with fixed text, since a round trip alone would also pass if
    // the marks were misplaced.
    EXPECT_EQ(HostPathOfWide(c.wide), c.system) << c.name;
    EXPECT_EQ(WidePath(c.system), c.wide) << c.name;
  }
  // Joining and splitting at separators keep a marked name whole.
  const std::string folder = HostPathOfWide(L"C:\\\u041f\u0430\u043f\u043a\u0430");
  // One path mixes both encodings: the marked folder is read as UTF-8, while the lone F6 after it
  // is read as ANSI.
  EXPECT_EQ(WidePath(folder + "\\data\\K\xf6ln.fsh"), L"C:\\\u041f\u0430\u043f\u043a\u0430\\data\\K\u00f6ln.fsh");
  EXPECT_EQ(WidePath(FolderOf(folder + "\\x.txt")), L"C:\\\u041f\u0430\u043f\u043a\u0430\\");
}

TEST(WidePath, TheFileLayerOpensAMarkedPath) {
  test::TempDir dir;
  // Cyrillic and Korean share one component, which neither 1252 nor 1251 can hold whole.
  const std::filesystem::path file = dir.path() / L"\u041f\u0430\u043f\u043a\u0430 \ud55c" / L"files.data";
  test::WriteFileBytes(file, std::string("pack"));
  const std::string system = HostPathOfWide(file.native());
  EXPECT_TRUE(PathExists(system, test::kTestHost));
  EXPECT_TRUE(FolderExists(FolderOf(system), test::kTestHost));
  const MappedFile mapped = MappedFile::Open(system, test::kTestHost);
  // Length is passed explicitly because the mapped bytes carry no terminating null.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), "pack");
  EXPECT_EQ(HostPathOfFsPath(file), system);
  EXPECT_EQ(FsPathOfHostPath(system), file);
  // A word of the command line that names it reads back as the game's text
  // of a code page that has its letters.
  EXPECT_EQ(GameTextOfArgument(HostPathOfWide(L"\u041f\u0430\u043f\u043a\u0430"), 1251),
            GameText("\xcf\xe0\xef\xea\xe0"));
}

}  // namespace
}  // namespace zorbin
