#include "history/undo.h"

#include <functional>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "history/history_overlaps.h"
#include "install/install_run.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/error_advice.h"
#include "platform/fault.h"
#include "platform/interrupt.h"
#include "testsupport/big_builder.h"
#include "testsupport/quiet_ui.h"
#include "testsupport/game_snapshot.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"
#if defined(_WIN32)
#include "testsupport/held_open.h"
#else
#include <cstdlib>
#endif

namespace zorbin {
namespace {

using namespace test;

using Files = GameFiles;

struct Pack {
  std::string name;
  std::vector<ScriptRecord> script;
  std::vector<Entry> entries;
};

// Three packs that overlap as players' packs do: the second replaces an entry
// the first replaced and writes its own loose file; the third overrides an
// entry of the second and adds to both archives.
const std::vector<Pack>& ThreePacks() {
  static const std::vector<Pack> packs = {
      {"league.data",
       {{"a.fsh", "data\\zdata_01.big", 1, 1},
        {"n1.fsh", "data\\zdata_01.big", 1, 0},
        {"m.fsh", "data\\zdata_02.big", 1, 0},
        {"k1.txt", "data\\kits\\", 0, 0}},
       {{"a.fsh", "league a"}, {"n1.fsh", "league new"}, {"m.fsh", "league m"}, {"k1.txt", "k1"}}},
      {"other-league.data",
       {{"a.fsh", "data\\zdata_01.big", 1, 1},
        {"b.fsh", "data\\zdata_01.big", 1, 1},
        {"n2.fsh", "data\\zdata_01.big", 1, 0},
        {"c.fsh", "DATA\\ZDATA_02.BIG", 1, 1},
        {"k2.txt", "data\\kits\\", 0, 0}},
       {{"a.fsh", "other a, longer"}, {"b.fsh", "other b"}, {"n2.fsh", "other new"}, {"c.fsh", "other c"},
        {"k2.txt", "k2"}}},
      {"kits-patch.data",
       {{"b.fsh", "data\\zdata_01.big", 1, 1},
        {"n3.fsh", "data\\zdata_01.big", 1, 0},
        {"c.fsh", "data\\zdata_02.big", 1, 1},
        {"m2.fsh", "data\\zdata_02.big", 1, 0}},
       {{"b.fsh", "patch b"}, {"n3.fsh", "patch new"}, {"c.fsh", ""}, {"m2.fsh", "patch m2"}}},
  };
  return packs;
}

class UndoAny : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  // The untouched game: an archive with a gap and trailing bytes (which a
  // rewrite packs away), another, a loose file and a shipped table.
  void Reset() {
    std::filesystem::remove_all(dir_.Path("game"));
    std::filesystem::create_directories(dir_.Path("game/data/kits"));
    std::vector<uint8_t> gappy = MakeBig({{"a.fsh", "AAAA"}, {"b.fsh", "BB"}, {"z.fsh", "Z"}});
    gappy.insert(gappy.end(), {'t', 'a', 'i', 'l'});
    WriteFileBytes(dir_.Path("game/data/zdata_01.big"), gappy);
    WriteFileBytes(dir_.Path("game/data/zdata_02.big"), MakeBig({{"c.fsh", "CCC"}}));
    WriteFileBytes(dir_.Path("game/data/kits/old.txt"), std::string("old"));
    WriteFileBytes(dir_.Path("game/data/fifa.fat"), std::string("shipped table"));
  }

  // Every game file; with `history`, the history's entries too (not the lock
  // file, which says who holds the game now).
  Files Snapshot(bool history = false) { return SnapshotOfGame(dir_.Path("game"), history); }

  void Install(const Pack& p) {
    std::vector<Entry> entries = p.entries;
    entries.push_back({"install.exec", MakeScript(p.script)});
    WriteFileBytes(dir_.Path(p.name), MakeBig(entries));
    InstallRecordList records;
    ASSERT_TRUE(RunInstall(game_, test::kTestHost, records, ui_, dir_.Path(p.name)).complete)
        << p.name << ": " << ui_.last;
  }

  // Each of three installs taken back in turn from the three installed.
  void TakeBackEachInTurn(const std::vector<Pack>& packs);

  std::string Refusal(int number) {
    try {
      UndoInstall(game_, test::kTestHost, number);
    } catch (const HistoryError& e) {
      return e.what();
    }
    return "";
  }

  test::TempDir dir_;
  const std::string game_ = dir_.Path("game") + "/";
  test::QuietUi ui_;
};

// Any one install taken back: the game is what the other two give installed
// onto the untouched game, and the rest can still be taken back, by number
// or newest first, down to the untouched game.
// A pack whose records go to one archive, another, then the first again: two
// writes of one archive in one install.
Pack BackAndForth() {
  return {"back-and-forth.data",
          {{"z.fsh", "data\\zdata_01.big", 1, 1},
           {"c.fsh", "data\\zdata_02.big", 1, 1},
           {"x.fsh", "data\\zdata_01.big", 1, 0},
           {"n1.fsh", "data\\zdata_01.big", 1, 0}},
          {{"z.fsh", "zz"}, {"c.fsh", "cc"}, {"x.fsh", "x"}, {"n1.fsh", "a second n1"}}};
}

TEST_F(UndoAny, TakingBackAnyInstallEqualsInstallingTheOthers) {
  const std::vector<Pack>& three = ThreePacks();
  for (const std::vector<Pack>& packs : {three, std::vector<Pack>{three[0], BackAndForth(), three[2]}}) {
    TakeBackEachInTurn(packs);
  }
}

void UndoAny::TakeBackEachInTurn(const std::vector<Pack>& packs) {
  Reset();
  const Files untouched = Snapshot();
  for (int skip = 1; skip <= 3; ++skip) {
    Reset();
    for (int i = 1; i <= 3; ++i) {
      if (i != skip) Install(packs[static_cast<size_t>(i - 1)]);
    }
    const Files expected = Snapshot();
    Reset();
    for (const Pack& p : packs) Install(p);
    const std::string said = UndoInstall(game_, test::kTestHost, skip);
    EXPECT_NE(said.find("#" + std::to_string(skip)), std::string::npos) << said;
    EXPECT_EQ(Snapshot(), expected) << packs[1].name << " without #" << skip;
    // The others keep their numbers and come off one by one: the older one
    // first by number, then the newer one.
    std::vector<int> rest;
    for (int i = 1; i <= 3; ++i) {
      if (i != skip) rest.push_back(i);
    }
    UndoInstall(game_, test::kTestHost, rest[0]);
    UndoNewest(game_, test::kTestHost);
    EXPECT_EQ(Snapshot(), untouched) << "without #" << skip;
    for (const auto& [name, bytes] : Snapshot(true))
      EXPECT_FALSE(name.ends_with(".journal") || (name.ends_with(".big") && name.starts_with("zorbin-history")))
          << name << " is left in the history";
  }
}

// A later install that replaced an entry the first one added, or wrote its
// loose file again, builds on it: refused, naming it and what it took, with
// nothing written.
TEST_F(UndoAny, RefusesWhatALaterInstallBuildsOn) {
  const struct {
    const char* what;
    Pack later;
    const char* named;
  } cases[] = {
      {"a replace of an added entry",
       {"fix.data", {{"n1.fsh", "data\\zdata_01.big", 1, 1}}, {{"n1.fsh", "fixed"}}},
       "replaced n1.fsh in data\\zdata_01.big, which #1 added"},
      {"a loose file written again",
       {"fix.data", {{"k1.txt", "data\\kits\\", 0, 0}}, {{"k1.txt", "again"}}},
       "wrote data\\kits\\k1.txt again"},
  };
  for (const auto& c : cases) {
    Reset();
    std::filesystem::remove_all(dir_.Path("game/zorbin-history"));
    Install(ThreePacks()[0]);
    Install(c.later);
    const Files before = Snapshot(true);
    const std::string refusal = Refusal(1);
    EXPECT_NE(refusal.find("#2 fix.data"), std::string::npos) << c.what << ": " << refusal;
    EXPECT_NE(refusal.find(c.named), std::string::npos) << c.what << ": " << refusal;
    EXPECT_EQ(Snapshot(true), before) << c.what;
    EXPECT_NE(NotesForListing(game_, test::kTestHost, ReadHistory(game_, test::kTestHost))
                  .notAlone.at(1)
                  .find("#2 fix.data"),
              std::string::npos)
        << c.what;
    // Newest first still works.
    UndoNewest(game_, test::kTestHost);
    EXPECT_NO_THROW(UndoInstall(game_, test::kTestHost, 1)) << c.what;
  }
}

// `history N` names, entry by entry, the later install that changed it again;
// the listing's line counts them.
TEST_F(UndoAny, HistoryNamesWhoOverrodeWhat) {
  for (const Pack& p : ThreePacks()) Install(p);
  const std::vector<FoundEntry> history = ReadHistory(game_, test::kTestHost);
  std::string text;
  for (const std::string& line : DescribeInstall(game_, test::kTestHost, history, 2)) text += line + "\n";
  for (const char* want : {"replaced a.fsh\n", "replaced b.fsh   changed again by #3 kits-patch.data\n",
                           "added    n2.fsh\n", "replaced c.fsh   changed again by #3 kits-patch.data\n",
                           "created  data\\kits\\k2.txt\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  const ListingNotes notes = NotesForListing(game_, test::kTestHost, history);
  const std::map<int, std::string>& lines = notes.overridden;
  EXPECT_EQ(lines.at(1), "1 of its entries is overridden by #2 other-league.data");
  EXPECT_EQ(lines.at(2), "2 of its entries are overridden by #3 kits-patch.data");
  EXPECT_FALSE(lines.contains(3));
  EXPECT_EQ(notes.notAlone.at(1), "");
  EXPECT_EQ(notes.notAlone.at(2), "");
  EXPECT_THROW(DescribeInstall(game_, test::kTestHost, history, 9), HistoryError);
  EXPECT_THROW(UndoInstall(game_, test::kTestHost, 9), HistoryError);
}

// A file changed by something else since the newest install that wrote it:
// refused, naming it, nothing written.
TEST_F(UndoAny, RefusesAfterAnOutsideChange) {
  for (const Pack& p : ThreePacks()) Install(p);
  WriteFileBytes(dir_.Path("game/data/zdata_02.bh"), std::string("someone else"));
  const Files before = Snapshot(true);
  const std::string refusal = Refusal(2);
  EXPECT_NE(refusal.find("data\\zdata_02.bh"), std::string::npos) << refusal;
  EXPECT_EQ(Snapshot(true), before);
}

// A text file of the history as zorbin writes one: its check line last.
std::string Checked(const std::string& body) {
  const std::string id = IdOfBytes(body.data(), body.size()).ToText();
  return body + "check " + id.substr(id.find(':') + 1) + "\n";
}

// A record of an undo is text anyone can write: its paths are judged by the
// journal's rule and its numbers as numbers before anything is done for it,
// in either state. Nothing outside the game is touched, nor the history.
TEST_F(UndoAny, AHandMadePlanIsJudgedBeforeAnythingIsDone) {
  for (const Pack& p : ThreePacks()) Install(p);
  WriteFileBytes(dir_.Path("outside/victim"), std::string("mine"));
  const std::string beside = dir_.Path("outside/victim.zorbin-tmp-1a2b-3c");
  ASSERT_TRUE(IsTempFileName("victim.zorbin-tmp-1a2b-3c"));
  WriteFileBytes(beside, std::string("not zorbin's"));
  const std::string plan = dir_.Path("game/zorbin-history/undo.plan");
  const struct {
    const char* what;
    std::string body;
    const char* said;  // in the refusal; nullptr: accepted
  } cases[] = {
      {"a path out", "zorbin-undo 1\nstate committed\nentry 1\nfile ..%5Coutside%5Cvictim absent\n", "climbs out"},
      {"a path out, staging", "zorbin-undo 1\nstate staging\nentry 1\nfile ../outside/victim pending\n",
       "climbs out"},
      {"into the history", "zorbin-undo 1\nstate committed\nentry 1\nfile zorbin-history%5C0001.journal absent\n",
       "install history's folder"},
      {"a drive", "zorbin-undo 1\nstate committed\nentry 1\nfile C:%5Cvictim absent\n", "drive"},
      {"an entry past int", "zorbin-undo 1\nstate staging\nentry 2147483648\n", "entry number"},
      {"an entry of twenty digits", "zorbin-undo 1\nstate staging\nentry 99999999999999999999\n", "entry number"},
      {"a later entry before it", "zorbin-undo 1\nstate staging\nentry 2\nlater 1\n", "not later"},
      {"an unknown line", "zorbin-undo 1\nstate staging\nentry 1\nshelf 2\n", "unknown line"},
      {"a newer format", "zorbin-undo 3\nstate shelved\n", "made by a newer zorbin (format 3): use that version"},
      {"optional lines", "zorbin-undo 1\n+shelf 1\nstate staging\n+shelf 2\nentry 1\nfile data%5Ckits%5Ck1.txt pending\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(plan, Checked(c.body));
    const Files before = Snapshot(true);
    std::string refusal;
    try {
      FinishInterruptedUndo(game_, test::kTestHost);
    } catch (const HistoryError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(ReadFileText(dir_.Path("outside/victim")), "mine");
    EXPECT_EQ(ReadFileText(beside), "not zorbin's");
    if (c.said == nullptr) {
      EXPECT_EQ(refusal, "");
      EXPECT_FALSE(std::filesystem::exists(plan));
      continue;
    }
    EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("undo.plan"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("newer") == std::string::npos, refusal.find("damaged") != std::string::npos) << refusal;
    EXPECT_EQ(Snapshot(true), before);
    EXPECT_NE(DescribeInterruptedUndo(game_, test::kTestHost).value_or("").find(c.said), std::string::npos);
  }
}

// The entries an undo staged are judged as entries before they take their
// place: a staged journal whose paths lead out, or whose restore data is not
// the one it describes, is refused with nothing moved.
TEST_F(UndoAny, StagedEntriesAreJudgedBeforeTheyTakeTheirPlace) {
  for (const Pack& p : ThreePacks()) Install(p);
  const std::string folder = dir_.Path("game/zorbin-history/");
  const HistoryEntry second = ParseJournal(ReadFileText(folder + "0002.journal"), "0002");
  const struct {
    const char* what;
    const char* path;     // given to the staged entry's first file
    bool otherRestore;    // its restore data is not the one it names
    const char* said;
  } cases[] = {
      {"a path out", "..\\outside\\victim", false, "climbs out"},
      {"a path into the history", "zorbin-history\\undo.plan", false, "install history's folder"},
      {"other restore data", nullptr, true, "is not the one it describes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryEntry staged = second;
    if (c.path != nullptr) staged.files[0].relative = c.path;
    WriteFileBytes(folder + "0002.big.new", c.otherRestore ? MakeBig({{"0\\whole", "x"}})
                                                           : ReadFileBytes(folder + "0002.big"));
    WriteFileBytes(folder + "0002.journal.new", FormatJournal(staged));
    WriteFileBytes(folder + "undo.plan", Checked("zorbin-undo 1\nstate committed\nentry 1\nlater 2\n"));
    const Files before = Snapshot(true);
    std::string refusal;
    try {
      FinishInterruptedUndo(game_, test::kTestHost);
    } catch (const HistoryError& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("nothing was moved"), std::string::npos) << refusal;
    EXPECT_EQ(Snapshot(true), before);
  }
}

// A file that cannot be replaced now (immutable; on Windows held open as the
// running game holds its archives, which also keeps it from being read):
// undo N refuses before it changes anything, as the undo of the newest
// install does, naming the file and the cause (not "run as root"), and the
// game and its history are byte for byte as before.
TEST_F(UndoAny, UndoNChecksWhatItReplacesBeforeItChangesAnything) {
  for (const Pack& p : ThreePacks()) Install(p);
  const std::string index = dir_.Path("game/data/zdata_02.bh");
  const Files before = Snapshot(true);
#if defined(_WIN32)
  auto held = std::make_unique<test::FileHeldOpen>(index);
  auto release = [&] { held.reset(); };
#else
  if (std::system(("chattr +i '" + index + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the immutable flag cannot be set here (chattr +i needs root and a file system that has it)";
  // The flag must come off even when the test fails, or the scratch folder
  // stays behind; a failure to take it off leaves nothing more to try.
  auto unmark = [](const std::string& path) {
    if (std::system(("chattr -i '" + path + "'").c_str()) != 0) return;
  };
  struct Unmark {
    std::function<void()> off;
    ~Unmark() { off(); }
  } unmarkAtEnd{[&] { unmark(index); }};
  auto release = [&] { unmark(index); };
#endif
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    try {
      if (number == 3) UndoNewest(game_, test::kTestHost);
      else UndoInstall(game_, test::kTestHost, number);
      ADD_FAILURE() << "the undo went ahead";
    } catch (const HistoryError& e) {
      const std::string said = e.what();
      EXPECT_NE(said.find("nothing was changed"), std::string::npos) << said;
      EXPECT_NE(FoldAsciiCase(said).find("zdata_02.bh"), std::string::npos) << said;
      const auto* blocked = dynamic_cast<const UndoBlockedError*>(&e);
      const std::string advice = blocked != nullptr ? blocked->advice() : AdviceFor(e, test::kTestHost);
      EXPECT_NE(advice, "") << said;
      EXPECT_EQ(advice.find("run the command as"), std::string::npos) << advice;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("game/zorbin-history/undo.plan")));
  }
  release();
  EXPECT_EQ(Snapshot(true), before);
  EXPECT_NO_THROW(UndoInstall(game_, test::kTestHost, 2));
}

// Ctrl-C at every write of undo N, among them those of the later entries'
// restore data (inside the archive writer, which gives a failure back): before
// the commit a stop with nothing changed, after it the undo completes.
TEST_F(UndoAny, AStopAtEveryWriteOfUndoNStopsCleanlyOrCompletes) {
  Files without2;
  {
    Install(ThreePacks()[0]);
    Install(ThreePacks()[2]);
    without2 = Snapshot();
  }
  int stops = 0, inStaging = 0;
  for (uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 200u) << "the undo never completed";
    Reset();
    std::filesystem::remove_all(dir_.Path("game/zorbin-history"));
    for (const Pack& p : ThreePacks()) Install(p);
    const Files installed = Snapshot(true);
    bool staging = false;
    SetFaultPlan({FaultPlan::Action::kHold, false, FileOp::kWrite, n});
    SetFaultHook([&] {
      for (const auto& e : std::filesystem::directory_iterator(dir_.Path("game/zorbin-history")))
        staging = staging || e.path().filename().string().find(".big.new") != std::string::npos;
      SetStopRequested(true);
    });
    bool stopped = false;
    try {
      UndoInstall(game_, test::kTestHost, 2);
    } catch (const StopError&) {
      stopped = true;
    }
    const bool pressed = StopRequested();
    SetFaultPlan({});
    SetStopRequested(false);
    if (stopped) {
      ++stops;
      inStaging += staging ? 1 : 0;
      EXPECT_EQ(Snapshot(true), installed) << n;
      continue;
    }
    EXPECT_EQ(Snapshot(), without2) << n;
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("game/zorbin-history/undo.plan"))) << n;
    if (!pressed) break;
  }
  EXPECT_GT(stops, 3);
  EXPECT_GT(inStaging, 0);
}

}  // namespace
}  // namespace zorbin
