#include "history/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "install/install_run.h"
#include "platform/atomic_file.h"
#include "platform/fault.h"
#include "platform/interrupt.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

using Quiet = test::QuietUi;

HistoryEntry SampleEntry() {
  HistoryEntry e;
  e.state = HistoryState::kDone;
  e.time = "2024-05-01T12:00:00Z";
  e.packName = "my pack%.data";
  e.pack = IdOfBytes("pack", 4);
  e.added = 2;
  e.replaced = 1;
  e.loose = 1;
  e.process = 0x1a2b;
  e.restore = IdOfBytes("restore", 7);
  HistoryFile archive{PlannedFileKind::kArchive, HistoryKeep::kPieces, "data\\zdata_01.big",
                      IdOfBytes("old", 3), {IdOfBytes("new", 3), IdOfBytes("newer", 5)}};
  HistoryFile loose{PlannedFileKind::kLooseFile, HistoryKeep::kNothing, "data\\kits\\a b.txt", std::nullopt,
                    {IdOfBytes("a", 1)}};
  e.files = {archive, loose};
  return e;
}

TEST(HistoryJournal, RoundTripsAndRefusesDamage) {
  const HistoryEntry e = SampleEntry();
  const std::string text = FormatJournal(e);
  const HistoryEntry back = ParseJournal(text, "0001");
  EXPECT_EQ(FormatJournal(back), text);
  EXPECT_EQ(back.packName, e.packName);
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[0].written.size(), 2u);
  EXPECT_EQ(back.files[1].relative, "data\\kits\\a b.txt");
  EXPECT_FALSE(back.files[1].before.has_value());

  // Cut off anywhere, or any byte changed: refused, never half-read.
  for (size_t cut = 0; cut < text.size(); cut += 7)
    EXPECT_THROW(ParseJournal(text.substr(0, cut), "0001"), HistoryError) << cut;
  for (size_t at = 0; at < text.size(); at += 5) {
    std::string edited = text;
    edited[at] = static_cast<char>(edited[at] ^ 0x01);
    EXPECT_THROW(ParseJournal(edited, "0001"), HistoryError) << at;
  }
}

// Edited with a right check line: each field is still judged. (A file number
// past the end once slipped through: the bound check wrapped around.)
TEST(HistoryJournal, RefusesWellCheckedNonsense) {
  const std::string text = FormatJournal(SampleEntry());
  const std::string body = text.substr(0, text.rfind("check "));
  auto checked = [](std::string b) {
    const std::string id = IdOfBytes(b.data(), b.size()).ToText();
    return b + "check " + id.substr(id.find(':') + 1) + "\n";
  };
  EXPECT_NO_THROW(ParseJournal(checked(body), "0001"));
  const struct {
    const char* from;
    const char* to;
  } edits[] = {{"wrote 1 ", "wrote 5 "}, {"wrote 1 ", "wrote 2 "}, {"wrote 1 ", "wrote 01x "},
               {"state done", "state maybe"}, {"file loose nothing", "file loose pieces"},
               {"counts 2 1 1", "counts 2 1"}};
  for (const auto& e : edits) {
    std::string edited = body;
    edited.replace(edited.find(e.from), std::string(e.from).size(), e.to);
    EXPECT_THROW(ParseJournal(checked(edited), "0001"), HistoryError) << e.to;
  }
}

// The format grows: lines a newer zorbin marked optional ("+key") are
// skipped wherever they stand, a newer format is refused as such and never
// called damaged, and an unknown line without the mark is still damage.
TEST(HistoryJournal, SkipsOptionalLinesAndRefusesANewerFormat) {
  const std::string text = FormatJournal(SampleEntry());
  ASSERT_TRUE(text.starts_with("zorbin-history 1\n"));
  const std::string body = text.substr(0, text.rfind("check "));
  auto checked = [](std::string b) {
    const std::string id = IdOfBytes(b.data(), b.size()).ToText();
    return b + "check " + id.substr(id.find(':') + 1) + "\n";
  };
  enum Outcome { kRead, kNewer, kDamaged };
  const struct {
    const char* what;
    const char* after;   // inserted after this text ("" for the very start)
    const char* line;    // with its newline; "" to replace the first line only
    const char* first;   // the first line instead of "zorbin-history 1", or nullptr
    Outcome outcome;
  } cases[] = {
      {"optional line after the state", "state done\n", "+shelf 3 a b\n", nullptr, kRead},
      {"optional lines among the files", "file loose nothing absent data\\kits\\a%20b.txt\n",
       "+mode 0644\n+x\n", nullptr, kRead},
      {"optional line last", "wrote 1 ", nullptr, nullptr, kRead},
      {"unknown line without the mark", "state done\n", "shelf 3\n", nullptr, kDamaged},
      {"a bare mark", "state done\n", "+\n", nullptr, kDamaged},
      {"a mark and no key", "state done\n", "+ shelf\n", nullptr, kDamaged},
      {"format 2", "", "", "zorbin-history 2", kNewer},
      {"format 17 with lines of its own", "state done\n", "shelf 3\n", "zorbin-history 17", kNewer},
      {"format 0", "", "", "zorbin-history 0", kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string edited = body;
    if (c.line == nullptr) {
      edited += "+later thing\n";
    } else if (*c.line != '\0') {
      const size_t at = edited.find(c.after);
      ASSERT_NE(at, std::string::npos);
      edited.insert(at + std::string(c.after).size(), c.line);
    }
    if (c.first != nullptr) edited.replace(0, edited.find('\n'), c.first);
    // A newer format's check line is refused unread too.
    const std::string journal = c.outcome == kNewer ? edited + "check whatever\n" : checked(edited);
    try {
      const HistoryEntry e = ParseJournal(journal, "0001");
      EXPECT_EQ(c.outcome, kRead);
      // Read as the entry it was: written back without what this zorbin does not know.
      EXPECT_EQ(FormatJournal(e), text);
    } catch (const NewerFormatError& e) {
      EXPECT_EQ(c.outcome, kNewer) << e.what();
      EXPECT_EQ(std::string(e.what()), std::string("0001: made by a newer zorbin (format ") +
                                           (std::string(c.first).substr(15)) + "): use that version");
    } catch (const HistoryError& e) {
      EXPECT_EQ(c.outcome, kDamaged) << e.what();
    }
  }
  // The check covers optional lines too.
  std::string edited = checked(body + "+later thing\n");
  edited[edited.find("+later") + 3] ^= 1;
  EXPECT_THROW(ParseJournal(edited, "0001"), HistoryError);
}

// Which pack an install was: its title and path ride in optional lines, so an
// older zorbin skips them and an entry without them (an older zorbin's) reads
// with the file name standing for the title.
TEST(HistoryJournal, KeepsWhichPackItWas) {
  HistoryEntry e = SampleEntry();
  const std::string older = FormatJournal(e);
  EXPECT_EQ(older.find("+pack"), std::string::npos);
  const HistoryEntry old = ParseJournal(older, "0001");
  EXPECT_EQ(old.packTitle, "");
  EXPECT_EQ(PackTitle(old), "my pack%.data");

  e.packName = "files.data";
  e.packTitle = "kits bundesliga\\files.data";
  e.packPath = "C:\\Packs\\kits bundesliga\\files.data";
  const std::string text = FormatJournal(e);
  EXPECT_NE(text.find("\n+pack-title kits%20bundesliga\\files.data\n"), std::string::npos) << text;
  const HistoryEntry back = ParseJournal(text, "0001");
  EXPECT_EQ(back.packTitle, e.packTitle);
  EXPECT_EQ(back.packPath, e.packPath);
  EXPECT_EQ(PackTitle(back), e.packTitle);
  EXPECT_EQ(FormatJournal(back), text);

  // A known optional line that does not read is damage, as any line.
  const std::string body = text.substr(0, text.rfind("check "));
  auto checked = [](std::string b) {
    const std::string id = IdOfBytes(b.data(), b.size()).ToText();
    return b + "check " + id.substr(id.find(':') + 1) + "\n";
  };
  for (const char* bad : {"+pack-title\n", "+pack-title a b\n", "+pack-path %zz\n", "+pack-path x\n"}) {
    EXPECT_THROW(ParseJournal(checked(body + bad), "0001"), HistoryError) << bad;
  }
}

TEST(HistoryJournal, NamesAPackAsPlayersKnowIt) {
  const HostContext host{};
  const struct {
    std::string path;
    std::string title;
  } cases[] = {
      {"C:\\Packs\\kits-bundesliga\\files.data", "kits-bundesliga\\files.data"},
      {"/home/p/kits-serie-a/FILES.DATA", "kits-serie-a/FILES.DATA"},
      {"C:\\Packs\\kits.data", "kits.data"},
      {"files.data", "files.data"},
      {"C:\\files.data", "files.data"},
      {"C:\\Packs\\liga\\.\\files.data", "liga\\files.data"},
      {"C:\\Packs\\liga\\old\\..\\files.data", "liga\\files.data"},
      {"../files.data", "files.data"},
#if !defined(_WIN32)
      // A host folder given as it is: its name in the code page, when it has one.
      {VerbatimHostPath("/home/p/K\xc3\xb6ln", GameText("/files.data")), "K\xf6ln/files.data"},
      {VerbatimHostPath("/home/p/\xd0\x9f", GameText("/files.data")), "files.data"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(PackTitleOf(c.path, host), c.title) << c.path;
}

TEST(HistoryLayout, CoversTheOldFileAndRoundTrips) {
  struct Case {
    const char* what;
    uint64_t length;
    std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept;
    uint64_t keptBytes;
  } cases[] = {
      {"nothing kept", 100, {}, 100},
      {"packed", 100, {{0, 40, 30}, {1, 70, 30}}, 40},
      {"gaps and trailing bytes", 100, {{0, 40, 10}, {2, 60, 10}}, 80},
      {"overlapping and out of order", 100, {{3, 50, 20}, {1, 40, 20}, {2, 45, 5}}, 70},
      {"data inside the header", 50, {{0, 0, 50}}, 0},
  };
  for (const Case& c : cases) {
    const RestoreLayout layout = PlanLayout(c.length, c.kept);
    uint64_t total = 0;
    for (const RestoreSegment& s : layout.segments) total += s.length;
    EXPECT_EQ(total, c.length) << c.what;
    EXPECT_EQ(layout.KeptBytes(), c.keptBytes) << c.what;
    const std::vector<uint8_t> bytes = FormatLayout(layout);
    EXPECT_EQ(FormatLayout(ParseLayout(bytes.data(), bytes.size(), "x")), bytes) << c.what;
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_THROW(ParseLayout(bytes.data(), cut, "x"), HistoryError) << c.what << cut;
  }
}

class HistoryRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    game_ = dir_.Path("game") + "/";
  }
  std::map<std::string, std::vector<uint8_t>> Snapshot() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path("game"))) {
      const std::string rel = std::filesystem::relative(e.path(), dir_.Path("game")).generic_string();
      if (e.is_regular_file() && !rel.starts_with("zorbin-history")) files[rel] = ReadFileBytes(e.path());
    }
    return files;
  }
  bool Install(const std::vector<test::ScriptRecord>& script, std::vector<Entry> files) {
    files.push_back({"install.exec", MakeScript(script)});
    WriteFileBytes(dir_.Path("files.data"), MakeBig(files));
    InstallRecordList records;
    return RunInstall(game_, test::kTestHost, records, ui_, dir_.Path("files.data")).complete;
  }
  test::TempDir dir_;
  std::string game_;
  Quiet ui_;
};

TEST_F(HistoryRoundTrip, ThreeInstallsThreeUndosGiveTheFirstGameBack) {
  for (bool withTable : {true, false}) {
    std::filesystem::remove_all(dir_.Path("game"));
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    // An archive with a gap and trailing bytes, which a rewrite packs away.
    std::vector<uint8_t> gappy = MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}});
    gappy.insert(gappy.end(), {'t', 'a', 'i', 'l'});
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), gappy);
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"c.fsh", "CCC"}}));
    WriteFileBytes(dir_.Path("game/data/kits/old.txt"), std::string("old"));
    if (withTable) WriteFileBytes(dir_.Path("game/data/fifa.fat"), std::string("shipped table"));
    const auto first = Snapshot();
    std::vector<std::map<std::string, std::vector<uint8_t>>> states{first};
    ASSERT_TRUE(Install({{"a.fsh", "data\\zdata_01.big", 1, 1}, {"n.fsh", "data\\zdata_02.big", 1, 0},
                         {"a.fsh", "data\\zdata_01.big", 1, 0}, {"old.txt", "data\\kits\\", 0, 0}},
                        {{"a.fsh", "new a"}, {"n.fsh", "N"}, {"old.txt", "new old"}}))
        << ui_.last;
    states.push_back(Snapshot());
    ASSERT_TRUE(Install({{"b.fsh", "data\\zdata_01.big", 1, 1}, {"x.txt", "data\\", 0, 0}},
                        {{"b.fsh", "bbbbbbbb"}, {"x.txt", "x"}}))
        << ui_.last;
    states.push_back(Snapshot());
    ASSERT_TRUE(Install({{"c.fsh", "DATA\\ZDATA_02.BIG", 1, 1}}, {{"c.fsh", ""}})) << ui_.last;
    for (int i = 3; i-- > 0;) {
      UndoNewest(game_, test::kTestHost);
      EXPECT_EQ(Snapshot(), states[static_cast<size_t>(i)]) << "after undo to " << i << withTable;
    }
    EXPECT_THROW(UndoNewest(game_, test::kTestHost), HistoryError);
  }
}

TEST_F(HistoryRoundTrip, UndoRefusesAfterAnOutsideChangeAndADamagedEntry) {
  WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "A"}}));
  ASSERT_TRUE(Install({{"a.fsh", "data\\zdata_01.big", 1, 1}}, {{"a.fsh", "new"}})) << ui_.last;
  const auto installed = Snapshot();
  WriteFileBytes(dir_.Path("game/data/zdata_01.bh"), std::string("someone else"));
  try {
    UndoNewest(game_, test::kTestHost);
    FAIL() << "undo went ahead";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find("zdata_01.bh"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFileBytes(dir_.Path("game/data/zdata_01.bh")), std::vector<uint8_t>(
                                                                   {'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e'}));
  // Put it back, then damage the restore data: refused, naming the entry.
  WriteFileBytes(dir_.Path("game/data/zdata_01.bh"), installed.at("data/zdata_01.bh"));
  auto restore = ReadFileBytes(dir_.Path("game/zorbin-history/0001.big"));
  restore.back() ^= 1;
  WriteFileBytes(dir_.Path("game/zorbin-history/0001.big"), restore);
  try {
    UndoNewest(game_, test::kTestHost);
    FAIL() << "undo went ahead";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find("0001"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Snapshot(), installed);
  // A missing history is no install to undo.
  std::filesystem::remove_all(dir_.Path("game/zorbin-history"));
  EXPECT_THROW(UndoNewest(game_, test::kTestHost), HistoryError);
}

// Ctrl-C at every write of an install (the hold's hook presses it): the run
// stops at the next block or record, and the game, its history included, is
// as before, without a temp file.
TEST_F(HistoryRoundTrip, AStopAtEveryWriteLeavesTheGameAsBefore) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";
  const std::string big(3 << 20, 'k');  // several blocks of a copy
  auto reset = [&] {
    std::filesystem::remove_all(dir_.Path("game"));
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", big}, {"b.fsh", "B"}}));
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"c.fsh", big}}));
    WriteFileBytes(dir_.Path("game/data/kits/old.txt"), std::string("old"));
  };
  int stops = 0;
  for (uint64_t n = 1;; ++n) {
    reset();
    const auto before = Snapshot();
    SetFaultPlan({FaultPlan::Action::kHold, false, FileOp::kWrite, n});
    SetFaultHook([] { SetStopRequested(true); });
    std::vector<test::ScriptRecord> script = {{"a.fsh", "data\\zdata_01.big", 1, 1},
                                              {"n.fsh", "data\\zdata_01.big", 1, 0},
                                              {"old.txt", "data\\kits\\", 0, 0},
                                              {"c.fsh", "data\\zdata_02.big", 1, 1}};
    std::vector<Entry> files = {{"a.fsh", "new a"}, {"n.fsh", big}, {"old.txt", "new old"}, {"c.fsh", "C"}};
    files.push_back({"install.exec", MakeScript(script)});
    WriteFileBytes(dir_.Path("files.data"), MakeBig(files));
    InstallRecordList records;
    const InstallOutcome outcome = RunInstall(game_, test::kTestHost, records, ui_, dir_.Path("files.data"));
    const bool pressed = StopRequested();
    SetFaultPlan({});
    SetStopRequested(false);
    // Not pressed (past the last write), or pressed while the journal's
    // "done" was already on its way: the install is complete.
    if (!pressed || outcome.complete) {
      EXPECT_TRUE(outcome.complete) << ui_.last;
      break;
    }
    ++stops;
    EXPECT_TRUE(outcome.stopped) << n << ": " << ui_.last;
    EXPECT_FALSE(outcome.complete) << n;
    EXPECT_EQ(Snapshot(), before) << n;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path("game"))) {
      EXPECT_FALSE(IsTempFileName(e.path().filename().string())) << n << ": " << e.path();
      EXPECT_NE(e.path().extension(), ".journal") << n;
    }
    ASSERT_LT(n, 200u) << "the install never completed";
  }
  EXPECT_GT(stops, 10);
}

// An undo stopped before its first restore changes nothing; stopped after, it
// is completed.
TEST_F(HistoryRoundTrip, AStoppedUndoChangesNothingOrCompletes) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";
  WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "A"}}));
  const auto before = Snapshot();
  ASSERT_TRUE(Install({{"a.fsh", "data\\zdata_01.big", 1, 1}, {"x.txt", "data\\", 0, 0}},
                      {{"a.fsh", "new"}, {"x.txt", "x"}}))
      << ui_.last;
  const auto installed = Snapshot();
  SetStopRequested(true);
  EXPECT_THROW(UndoNewest(game_, test::kTestHost), StopError);
  SetStopRequested(false);
  EXPECT_EQ(Snapshot(), installed);
  // Pressed at the first restore (a removal of the loose file it made).
  SetFaultPlan({FaultPlan::Action::kHold, false, FileOp::kRemove, 1});
  SetFaultHook([] { SetStopRequested(true); });
  EXPECT_NO_THROW(UndoNewest(game_, test::kTestHost));
  EXPECT_TRUE(StopRequested());
  SetFaultPlan({});
  SetStopRequested(false);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_THROW(UndoNewest(game_, test::kTestHost), HistoryError);
}

}  // namespace
}  // namespace zorbin
