#include "platform/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/host_name.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Keeps the listing's order, so comparing the result checks the sorting too.
std::vector<std::string> Names(const FolderListing& listing) {
  std::vector<std::string> names;
  for (const WalkedFile& f : listing.files) names.push_back(f.name);
  return names;
}

TEST(FolderWalk, AccentedNamesBecomeBytesOfTheCodePageAndOpenByTheirHostPath) {
  TempDir dir;
  // The folder's own path has an accent too, as C:\Users\Jürgen\ does.
  const fs::path root = dir.path() / u8"J\u00fcrgen";
  WriteFileBytes(root / u8"kits" / u8"Trikot K\u00f6ln.fsh", "koeln");
  WriteFileBytes(root / u8"kits" / u8"a.fsh", "a");
  WriteFileBytes(root / u8"B.txt", "b");
  WriteFileBytes(root / u8"\u20ac.txt", "euro");

  const std::string folder = HostPathOfFsPath(root).value();
  const FolderListing listing = ListFolderFiles(folder, 1252, {});
  EXPECT_TRUE(listing.problems.empty());
  EXPECT_EQ(Names(listing),
            (std::vector<std::string>{"B.txt", "kits\\Trikot K\xf6ln.fsh", "kits\\a.fsh", "\x80.txt"}));
  const MappedFile koeln = MappedFile::Open(listing.files[1].hostPath, test::kTestHost);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(koeln.data()), koeln.size()), "koeln");

  // The same letters in another code page are other bytes.
  EXPECT_EQ(Names(ListFolderFiles(folder, 850, {}))[1], "kits\\Trikot K\x94ln.fsh");
}

TEST(FolderWalk, NamesThatCannotBecomeEntriesAreProblemsNamingTheFile) {
  TempDir dir;
  WriteFileBytes(dir.path() / u8"ok.txt", "ok");
  WriteFileBytes(dir.path() / u8"\u0444.txt", "cyrillic");  // no letter of 1252
#ifndef _WIN32
  WriteFileBytes(dir.path() / "a\\b.txt", "backslash");
#endif
  const FolderListing listing = ListFolderFiles(dir.Path(), 1252, {});
  EXPECT_EQ(Names(listing), (std::vector<std::string>{"ok.txt"}));
  // On Windows a name the ANSI code page cannot hold is marked (wide_path_win32.h).
  auto told = [&](const std::string& what) {
    return std::count_if(listing.problems.begin(), listing.problems.end(), [&](std::string p) {
      std::erase(p, kVerbatimHostMark);
      return p.find(what) != std::string::npos;
    });
  };
#ifdef _WIN32
  EXPECT_EQ(listing.problems.size(), 1u);
#else
  EXPECT_EQ(listing.problems.size(), 2u);
  EXPECT_EQ(told("a\\b.txt: the file name holds a backslash"), 1);
#endif
  EXPECT_EQ(told(".txt: the name has a character that code page 1252"), 1);
  // In the Cyrillic code page the same file is a name like any other, also
  // where the system's ANSI code page cannot hold it: the file layer opens it
  // by its wide name.
  const FolderListing cyrillic = ListFolderFiles(dir.Path(), 1251, {});
  EXPECT_EQ(Names(cyrillic), (std::vector<std::string>{"ok.txt", "\xf4.txt"}));
  ASSERT_EQ(cyrillic.files.size(), 2u);
  const MappedFile file = MappedFile::Open(cyrillic.files[1].hostPath, test::kTestHost);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), "cyrillic");
}

TEST(FolderWalk, WildcardsMatchIgnoringCaseOneCharacterAtATime) {
  struct {
    const char* pattern;
    const char8_t* name;
    bool match;
  } cases[] = {
      {"t101*.fsh", u8"T101_home.FSH", true},
      {"*", u8"anything", true},
      {"K?ln.fsh", u8"K\u00f6ln.fsh", true},  // ? is the letter, not one of its two bytes
      {"K??ln.fsh", u8"K\u00f6ln.fsh", false},
      {"*.fsh", u8"a.fsh.txt", false},
      {"a*b*c", u8"aXbYbZc", true},
  };
  for (const auto& c : cases) {
    // WildcardMatch takes UTF-8 in plain char, so the char8_t text is copied over byte by byte.
    const std::u8string name = c.name;
    EXPECT_EQ(WildcardMatch(c.pattern, std::string(name.begin(), name.end())), c.match) << c.pattern;
  }
}

TEST(FolderWalk, WildcardsExpandToTheFilesThereSorted) {
  TempDir dir;
  // Written out of order and with mixed case; t102.fsh must not match.
  for (const char* name : {"kits/t101_b.fsh", "kits/T101_a.fsh", "kits/t102.fsh", "more/t101_c.fsh"})
    WriteFileBytes(dir.path() / name, "x");
  std::vector<std::string> found;
  for (const fs::path& p : MatchWildcards(dir.path() / "*" / "t101*.fsh"))
    found.push_back(p.lexically_relative(dir.path()).generic_string());
  EXPECT_EQ(found, (std::vector<std::string>{"kits/T101_a.fsh", "kits/t101_b.fsh", "more/t101_c.fsh"}));
  EXPECT_TRUE(MatchWildcards(dir.path() / "kits" / "*.txt").empty());
  // "none" is a plain part and is accepted unseen; opening it then fails, which must give an empty
  // result and no exception.
  EXPECT_TRUE(MatchWildcards(dir.path() / "none" / "*.fsh").empty());
}

}  // namespace
}  // namespace zorbin
