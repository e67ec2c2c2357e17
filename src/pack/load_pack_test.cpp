/*
 * Runs LoadPack on small files written to a temporary folder. The first test walks a table of good
 * and bad packs and checks for each the failure code, the cause and which pointers are set; the
 * second looks at the records of a good pack. Both add three stray bytes to the script, which must
 * not disturb the whole records before them.
 */
#include "pack/load_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(LoadPack, EachFailureWithItsCause) {
  test::TempDir dir;
  const std::string script = test::MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 0}});
  dir.Write("pack.data", Text(test::MakeBig({{"install.exec", script + "xyz"}, {"a.fsh", "kit"}})));
  dir.Write("noscript.data", Text(test::MakeBig({{"a.fsh", "kit"}})));
  // Six bytes, of which the message may show just the first four.
  dir.Write("riff.data", "RIFF\x01\x02");
  dir.Write("empty.data", "");
  // The magic alone is enough, as the cause is chosen from the first four bytes and not from a
  // valid ZIP structure.
  dir.Write("zip.data", std::string("PK\x03\x04", 4) + "rest");
  dir.Write("folder/files.data", "x");
  dir.Write("bare/other.txt", "x");
  struct Case {
    const char* pack;
    PackLoadFailure failure;
    std::string why;  // a part of the cause
  } cases[] = {
      {"pack.data", PackLoadFailure::kNone, ""},
      {"noscript.data", PackLoadFailure::kNoScript, "it has no install.exec, so it is no kit pack"},
      {"riff.data", PackLoadFailure::kUnreadable, "Bad ID: not a BIG archive (it begins with \"RIFF\", not \"BIGF\")"},
      {"empty.data", PackLoadFailure::kUnreadable, "not a BIG archive (it is empty)"},
      {"zip.data", PackLoadFailure::kUnreadable, "this is a ZIP archive: unpack it"},
      {"folder", PackLoadFailure::kUnreadable, "this is a folder, not a pack: the pack is " + dir.Path("folder")},
      {"bare", PackLoadFailure::kUnreadable, "it holds no files.data, so name the pack file itself"},
      {"missing.data", PackLoadFailure::kUnreadable, "missing.data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    const LoadedPack loaded = LoadPack(dir.Path(c.pack), test::kTestHost);
    EXPECT_EQ(loaded.failure, c.failure);
    // An empty expected cause is found in any text, so for the good pack this line proves nothing
    // and the ok() check below does the work.
    EXPECT_NE(loaded.why.find(c.why), std::string::npos) << loaded.why;
    EXPECT_EQ(loaded.ok(), c.why.empty());
    // The table has no case of kScriptUnreadable, which would also keep its archive, so two codes
    // are enough here.
    EXPECT_EQ(loaded.archive != nullptr,
              c.failure == PackLoadFailure::kNone || c.failure == PackLoadFailure::kNoScript);
    EXPECT_EQ(loaded.script != nullptr, c.failure == PackLoadFailure::kNone);
  }
}

TEST(LoadPack, ReadsTheScriptsWholeRecords) {
  test::TempDir dir;
  const std::string script = test::MakeScript({{"a.fsh", "data\\zdata_01.big", 1, 0}, {"b.txt", "data\\", 0, 0}});
  // The entry is stored in capitals while LoadPack asks for "install.exec", so this also covers a
  // lookup that ignores case.
  const LoadedPack loaded =
      LoadPack(dir.Write("files.data", Text(test::MakeBig({{"INSTALL.EXEC", script + "xyz"}, {"a.fsh", "kit"}}))),
               test::kTestHost);
  ASSERT_TRUE(loaded.ok()) << loaded.why;
  ASSERT_EQ(loaded.records.size(), 2u);
  EXPECT_EQ(loaded.records[1]->FileName(), "b.txt");
  // Two records are 804 bytes, so 807 were read, though the list holds just the two.
  EXPECT_EQ(loaded.scriptBytes, script.size() + 3);
  // The name comes back as the archive stores it, not as it was asked for.
  EXPECT_EQ(loaded.script->name, "INSTALL.EXEC");
}

}  // namespace
}  // namespace zorbin
