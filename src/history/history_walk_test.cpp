// The listing's walk of an archive's versions (EditsOf) against the undo's
// (TraceFile, ChangeAt): each version laid out in full and its directory read
// by the archive reader. The walk takes a shorter way where it can, and must
// find what the long one finds.
#include <gtest/gtest.h>

#include <filesystem>

#include "history/history_chain.h"
#include "install/install_run.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

struct Pack {
  std::vector<ScriptRecord> script;
  std::vector<Entry> entries;
};

class HistoryWalk : public ::testing::Test {
 protected:
  void Install(const Pack& p, int n) {
    std::vector<Entry> entries = p.entries;
    entries.push_back({"install.exec", MakeScript(p.script)});
    const std::string path = dir_.Path("pack" + std::to_string(n) + ".data");
    WriteFileBytes(path, MakeBig(entries));
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game_, kTestHost, records, ui_, path).complete) << n << ": " << ui_.last;
  }

  // Every archive of the history: the walk's edits and the undo's, touch by touch.
  void ExpectWalksAgree(size_t archives) {
    const std::vector<FoundEntry> history = ReadHistory(game_, kTestHost);
    size_t walked = 0;
    for (const auto& [key, touches] : TouchesByFile(history)) {
      const HistoryFile& first = history[touches[0].entry].entry->files[touches[0].file];
      if (first.kind != PlannedFileKind::kArchive || first.keep != HistoryKeep::kPieces) continue;
      ++walked;
      const std::string name = game_ + first.relative;
      HistorySources walkSources(game_, kTestHost, history), traceSources(game_, kTestHost, history);
      const std::vector<std::optional<ArchiveEdit>> edits = EditsOf(walkSources, touches, name);
      FileVersions versions = TraceFile(traceSources, touches);
      ASSERT_EQ(edits.size(), touches.size());
      for (size_t i = 0; i < touches.size(); ++i) {
        SCOPED_TRACE(key + ", touch " + std::to_string(i));
        ASSERT_TRUE(edits[i].has_value());
        const ArchiveEdit want = EditOf(ChangeAt(versions, i, name));
        EXPECT_EQ(edits[i]->countBefore, want.countBefore);
        EXPECT_EQ(edits[i]->countAfter, want.countAfter);
        EXPECT_EQ(edits[i]->replaced, want.replaced);
        EXPECT_EQ(edits[i]->names, want.names);
      }
    }
    EXPECT_EQ(walked, archives);
  }

  TempDir dir_;
  const std::string game_ = dir_.Path("game") + "/";
  QuietUi ui_;
};

// Installs that replace the first entry (whose old data shares the layout's
// first segment with the directory), grow and shrink entries, empty one, add
// entries and replace what an earlier install added, over an archive with a
// gap and trailing bytes.
TEST_F(HistoryWalk, FindsWhatTheVersionsLaidOutSay) {
  std::filesystem::create_directories(dir_.Path("game/data"));
  std::vector<uint8_t> gappy = MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}, {"e.fsh", ""}, {"z.fsh", "Z"}});
  gappy.insert(gappy.end(), {'t', 'a', 'i', 'l'});
  WriteFileBytes(dir_.Path("game/data/zdata_01.big"), gappy);
  WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"c.fsh", "CCC"}, {"d.fsh", "DDDDDDDD"}}));
  const std::vector<Pack> packs = {
      {{{"a.fsh", "data\\zdata_01.big", 1, 1}, {"n1.fsh", "data\\zdata_01.big", 1, 0}},
       {{"a.fsh", "a much longer a"}, {"n1.fsh", "new one"}}},
      {{{"n1.fsh", "data\\zdata_01.big", 1, 1}, {"e.fsh", "data\\zdata_01.big", 1, 1},
        {"d.fsh", "data\\zdata_02.big", 1, 1}},
       {{"n1.fsh", "n1 again"}, {"e.fsh", "no longer empty"}, {"d.fsh", "d"}}},
      {{{"z.fsh", "data\\zdata_01.big", 1, 1}, {"b.fsh", "data\\zdata_01.big", 1, 1},
        {"m.fsh", "data\\zdata_02.big", 1, 0}, {"c.fsh", "data\\zdata_02.big", 1, 1}},
       {{"z.fsh", ""}, {"b.fsh", "bbbbbbbbbbbbbbbbbbbb"}, {"m.fsh", "m"}, {"c.fsh", "C"}}},
      {{{"a.fsh", "data\\zdata_01.big", 1, 1}, {"n2.fsh", "data\\zdata_01.big", 1, 0}},
       {{"a.fsh", "a"}, {"n2.fsh", "two"}}},
  };
  for (size_t n = 0; n < packs.size(); ++n) Install(packs[n], static_cast<int>(n));
  ExpectWalksAgree(2);
}

// An archive one of whose entries is its own first bytes: the layout's first
// segment is that entry of the newer version, not kept bytes, so the walk
// cannot read the older directory straight from the restore data.
TEST_F(HistoryWalk, AnEntryOverTheHeaderTakesTheLongWay) {
  std::filesystem::create_directories(dir_.Path("game/data"));
  std::vector<uint8_t> big = MakeBig({{"h.fsh", "0123456789abcdefghij"}, {"a.fsh", "AAAA"}});
  // h.fsh's directory entry, the first: its data made the archive's first 20 bytes.
  for (int k = 0; k < 4; ++k) big[16 + k] = 0;
  WriteFileBytes(dir_.Path("game/data/zdata_01.big"), big);
  Install({{{"a.fsh", "data\\zdata_01.big", 1, 1}}, {{"a.fsh", "a new a"}}}, 0);
  Install({{{"a.fsh", "data\\zdata_01.big", 1, 1}, {"n.fsh", "data\\zdata_01.big", 1, 0}},
           {{"a.fsh", "a third a"}, {"n.fsh", "n"}}},
          1);
  ExpectWalksAgree(1);
}

}  // namespace
}  // namespace zorbin
