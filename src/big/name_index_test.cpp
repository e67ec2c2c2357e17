#include "big/name_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zorbin {
namespace {

struct Names {
  std::vector<std::string> names;
  NameIndex index;
  std::function<std::string_view(int)> At() const {
    return [this](int i) -> std::string_view { return names[static_cast<size_t>(i)]; };
  }
  void Add(std::string name) {
    names.push_back(std::move(name));
    index.Add(names.back(), static_cast<int>(names.size() - 1), At());
  }
  int Find(std::string_view name) const { return index.Find(name, At()); }
};

// Only A-Z and a-z fold: bytes of national code pages, and the ASCII
// neighbours of the letters that differ from them by the same bit, do not.
TEST(NameIndex, FoldsAsciiLettersOnly) {
  Names n;
  for (const char* name : {"kits\\Team01.fsh", "", "\xC9QUIPE", "[a]", "@x", "data\\ZDATA"}) n.Add(name);
  struct Lookup {
    std::string name;
    int position;
  } lookups[] = {{"kits\\team01.fsh", 0}, {"KITS\\TEAM01.FSH", 0}, {"kits/team01.fsh", -1},
                 {"kits\\team01.fsh ", -1}, {"", 1}, {"\xC9quipe", 2}, {"\xE9quipe", -1},
                 {"[A]", 3}, {"{a}", -1}, {"@X", 4}, {"`x", -1}, {"data\\zdata", 5}, {"data\\zdat", -1}};
  for (const Lookup& l : lookups) EXPECT_EQ(n.Find(l.name), l.position) << l.name;
  EXPECT_EQ(n.index.size(), 6u);
}

TEST(NameIndex, TheFirstOfEqualNamesWins) {
  Names n;
  for (const char* name : {"a.txt", "b.txt", "A.TXT", "a.txt", "B.txt"}) n.Add(name);
  EXPECT_EQ(n.Find("a.Txt"), 0);
  EXPECT_EQ(n.Find("b.TXT"), 1);
  EXPECT_EQ(n.index.size(), 2u);
}

// Enough names to grow the table many times over: every one keeps its
// position, and names that differ from them by one byte are not found.
TEST(NameIndex, ManyNames) {
  Names n;
  constexpr int kCount = 40000;
  for (int i = 0; i < kCount; ++i) n.Add("kits\\Kit" + std::to_string(i) + ".FSH");
  EXPECT_EQ(n.index.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(n.Find("KITS\\kit" + std::to_string(i) + ".fsh"), i);
    ASSERT_EQ(n.Find("kits\\kit" + std::to_string(i) + ".fsi"), -1);
  }
  n.index.Clear();
  EXPECT_EQ(n.Find("kits\\kit0.fsh"), -1);
  EXPECT_EQ(n.index.size(), 0u);
}

TEST(NameIndex, EmptyFindsNothing) {
  Names n;
  EXPECT_EQ(n.Find(""), -1);
  EXPECT_EQ(n.Find("a"), -1);
}

TEST(NameIndex, HashIgnoresAsciiCaseOnly) {
  EXPECT_EQ(NameIndex::Hash("Data\\ZDATA_01.big"), NameIndex::Hash("data\\zdata_01.BIG"));
  EXPECT_NE(NameIndex::Hash("[a]"), NameIndex::Hash("{a}"));
}

}  // namespace
}  // namespace zorbin
