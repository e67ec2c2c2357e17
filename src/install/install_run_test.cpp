#include "install/install_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>

#include "history/game_lock.h"
#include "platform/fault.h"
#include "testsupport/big_builder.h"
#include "testsupport/failed_records.h"
#include "testsupport/install_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;
using Messages = std::vector<std::string>;

// What a run showed the player: its messages, "[caption|icon] text", and how
// far its progress got.
struct Shown {
  Messages messages;
  std::string work;  // what the progress said it was doing; empty: it never began
  int total = 0;
  int advanced = 0;
  bool complete = false;  // finished as complete (shown full)
  bool finished = false;
};

class Watcher : public InstallUi {
 public:
  Shown shown;
  void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                   MessageIcon icon) override {
    shown.messages.push_back(MessageLine(text, caption, icon));
  }
  void Begin(const std::string& what, int total) override {
    shown.work = what;
    shown.total = total;
  }
  void Advance() override { ++shown.advanced; }
  void Finish(bool complete, const std::optional<UiMessage>& message) override {
    shown.finished = true;
    shown.complete = complete;
    if (message) ShowMessage(message->text, message->caption, message->icon);
  }
};

constexpr uint8_t kLoose = 0, kArchive = 1, kAdd = 0, kReplace = 1;

// A run of n records that showed "Setup complete" with its progress full.
void ExpectComplete(const Shown& shown, int n) {
  EXPECT_EQ(shown.messages, Messages{"[ok|information] Setup complete"});
  EXPECT_EQ(shown.work, "Wait, installing...");
  EXPECT_EQ(shown.total, n + 4);
  EXPECT_EQ(shown.advanced, n) << "one step per record";
  EXPECT_TRUE(shown.finished && shown.complete);
}

// A run of n records that stopped at record `at` (counting from 1) with
// `message`, its progress ended incomplete before the message.
void ExpectStopped(const Shown& shown, int n, int at, const std::string& message) {
  EXPECT_EQ(shown.messages, Messages{message});
  EXPECT_EQ(shown.total, n + 4);
  EXPECT_EQ(shown.advanced, at);
  EXPECT_TRUE(shown.finished && !shown.complete);
}

class InstallRunTest : public InstallFixture {
 protected:
  void TearDown() override { SetFaultPlan({}); }

  void Game(const std::string& relative, const std::vector<Entry>& entries) {
    WriteFileBytes(dir_.Path("game/" + relative), MakeBig(entries));
  }
  std::vector<uint8_t> Read(const std::string& relative) {
    return ReadFileBytes(dir_.Path("game/" + relative));
  }
  bool Exists(const std::string& relative) {
    return std::filesystem::exists(dir_.Path("game/" + relative));
  }
  Shown Run(const std::string& gameFolder) {
    Watcher ui;
    InstallRecordList records;
    RunInstall(gameFolder, test::kTestHost, records, ui, pack_);
    lastRecordCount_ = records.size();
    return ui.shown;
  }
  Shown Run() { return Run(game_); }

  size_t lastRecordCount_ = 0;
};

TEST_F(InstallRunTest, ChecksBeforeTheWorkBegins) {
  auto onlyMessage = [](const Shown& shown) {
    EXPECT_TRUE(shown.work.empty() && !shown.finished) << "the progress never began";
    return shown.messages;
  };
  EXPECT_EQ(onlyMessage(Run("")), Messages{"[<title>|none] error! fifa not found!!"});
  EXPECT_EQ(onlyMessage(Run()), Messages{"[<title>|none] error #0"});  // no pack
  WriteFileBytes(pack_, std::string("BIGf and more bytes"));
  EXPECT_EQ(onlyMessage(Run()), Messages{"[<title>|none] error #0"});
  WriteFileBytes(pack_, MakeBig({{"install.exe", ""}}));
  EXPECT_EQ(onlyMessage(Run()), Messages{"[<title>|none] error #1"});
  EXPECT_FALSE(Exists("data/fifa.fat"));
}

TEST_F(InstallRunTest, AnEmptyScriptStillRebuildsTheTable) {
  Pack({}, {}, "INSTALL.EXEC");
  ExpectComplete(Run(), 0);
  EXPECT_EQ(Read("data/fifa.fat").size(), 1612u);
}

TEST_F(InstallRunTest, TenLooseFiles) {
  std::vector<ScriptRecord> script;
  std::vector<Entry> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back({"f" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i), 'x')});
    script.push_back({"F" + std::to_string(i) + ".TXT", "", kLoose, 0});
  }
  Pack(script, files);
  ExpectComplete(Run(), 10);
  // Named after the pack's entry, not the script's spelling.
  EXPECT_EQ(Read("f9.txt"), std::vector<uint8_t>(9, 'x'));
  EXPECT_EQ(lastRecordCount_, 10u);
}

TEST_F(InstallRunTest, LooseTargetsAreJoinedWithoutSeparator) {
  std::filesystem::create_directories(dir_.Path("game/data/kits"));
  Pack({{"a.txt", "data\\kits", kLoose, 0}, {"b.txt", "data\\kits\\", kLoose, 0}},
       {{"a.txt", "A"}, {"b.txt", "B"}});
  ExpectComplete(Run(), 2);
  EXPECT_EQ(Read("data/kitsa.txt"), std::vector<uint8_t>{'A'});
  EXPECT_EQ(Read("data/kits/b.txt"), std::vector<uint8_t>{'B'});
}

TEST_F(InstallRunTest, AStretchOfAddsGoesIntoOneArchive) {
  Game("data/zdata_01.big", {{"old.fsh", "o"}});
  Pack({{"a.fsh", "data\\zdata_01.big", kArchive, kAdd},
        {"B.fsh", "data\\zdata_01.big", kArchive, kAdd},
        {"old.fsh", "data\\zdata_01.big", kArchive, kAdd}},
       {{"a.fsh", "1"}, {"b.fsh", "22"}, {"old.fsh", "333"}});
  ExpectComplete(Run(), 3);
  // New entries at the end in script order, named as the script writes them;
  // the added "old.fsh" stands behind the original.
  EXPECT_EQ(Read("data/zdata_01.big"),
            MakeBig({{"old.fsh", "o"}, {"a.fsh", "1"}, {"B.fsh", "22"}, {"old.fsh", "333"}}));
  EXPECT_EQ(Read("data/zdata_01.bh").size(), 16u + 8 * 4);
  EXPECT_EQ(Read("data/fifa.fat").size(), 1612u + 20 * 4);
}

TEST_F(InstallRunTest, EachStretchHasItsOwnLoadAndWrite) {
  struct Case {
    const char* what;
    std::vector<std::string> targets;
  } cases[] = {
      {"X, Y, X", {"data\\zdata_01.big", "data\\zdata_02.big", "data\\zdata_01.big"}},
      {"case differs", {"data\\zdata_01.big", "DATA\\ZDATA_01.BIG"}},
  };
  for (const Case& c : cases) {
    Game("data/zdata_01.big", {{"x", "x"}});
    Game("data/zdata_02.big", {{"y", "y"}});
    std::vector<ScriptRecord> script;
    std::vector<Entry> files;
    for (size_t i = 0; i < c.targets.size(); ++i) {
      files.push_back({"n" + std::to_string(i), std::to_string(i)});
      script.push_back({"n" + std::to_string(i), c.targets[i], kArchive, kAdd});
    }
    Pack(script, files);
    ExpectComplete(Run(), static_cast<int>(c.targets.size()));
    // The second stretch starts from the file the first one wrote.
    EXPECT_EQ(Read("data/zdata_01.big"),
              MakeBig(c.targets.size() == 3 ? std::vector<Entry>{{"x", "x"}, {"n0", "0"}, {"n2", "2"}}
                                            : std::vector<Entry>{{"x", "x"}, {"n0", "0"}, {"n1", "1"}}))
        << c.what;
  }
}

TEST_F(InstallRunTest, AnArchiveIsWrittenBeforeALooseFileWithTheSameTarget) {
  Game("data/zdata_01.big", {{"x", "x"}});
  std::filesystem::create_directories(dir_.Path("game/data/zdata_01.big.d"));
  Pack({{"a", "data\\zdata_01.big", kArchive, kAdd}, {"b", "data\\zdata_01.big", kLoose, 0}},
       {{"a", "A"}, {"b", "B"}});
  ExpectComplete(Run(), 2);
  EXPECT_EQ(Read("data/zdata_01.big"), MakeBig({{"x", "x"}, {"a", "A"}}));
  EXPECT_EQ(Read("data/zdata_01.bigb"), std::vector<uint8_t>{'B'});
}

TEST_F(InstallRunTest, ReplaceKeepsThePlaceAndTakesThePacksName) {
  Game("data/zdata_01.big", {{"first", "1"}, {"Kit.fsh", "old"}, {"last", "3"}});
  Pack({{"KIT.FSH", "data\\zdata_01.big", kArchive, kReplace}}, {{"kit.fsh", "brand new"}});
  ExpectComplete(Run(), 1);
  EXPECT_EQ(Read("data/zdata_01.big"),
            MakeBig({{"first", "1"}, {"kit.fsh", "brand new"}, {"last", "3"}}));
}

TEST_F(InstallRunTest, OtherOperationValuesDoNothingButEndAStretch) {
  Game("data/zdata_01.big", {{"x", "x"}});
  const auto before = Read("data/zdata_01.big");
  // Alone: nothing is opened or written.
  Pack({{"missing", "data\\zdata_01.big", kArchive, 2}}, {});
  ExpectComplete(Run(), 1);
  EXPECT_EQ(Read("data/zdata_01.big"), before);
  EXPECT_FALSE(Exists("data/zdata_01.bh")) << "an archive not written gets no header index";
  // Last of a stretch: the archive is written after it.
  Pack({{"a", "data\\zdata_01.big", kArchive, kAdd}, {"a", "data\\zdata_01.big", kArchive, 9}},
       {{"a", "A"}});
  ExpectComplete(Run(), 2);
  EXPECT_EQ(Read("data/zdata_01.big"), MakeBig({{"x", "x"}, {"a", "A"}}));
  EXPECT_TRUE(Exists("data/zdata_01.bh"));
}

TEST_F(InstallRunTest, MessagesOfFailedRecords) {
  Game("data/z.big", {{"Kit.fsh", "k"}});
  for (const FailedRecordCase& c : FailedRecordCases(pack_, game_)) {
    Pack(c.script, {{"in.pack", "p"}});
    ExpectStopped(Run(), static_cast<int>(c.script.size()), c.steps, c.message);
  }
  EXPECT_FALSE(Exists("data/fifa.fat"));
}

TEST_F(InstallRunTest, AnErrorRollsBackTheWholeRun) {
  Game("data/zdata_01.big", {{"x", "x"}});
  Game("data/zdata_02.big", {{"y", "y"}});
  WriteFileBytes(dir_.Path("game/data/fifa.fat"), std::string("old table"));
  const auto before = Read("data/zdata_01.big");
  std::vector<ScriptRecord> script = {{"a", "data\\zdata_02.big", kArchive, kAdd}};
  for (int i = 0; i < 5; ++i) script.push_back({"a", "data\\zdata_01.big", kArchive, kAdd});
  script.push_back({"missing", "data\\zdata_01.big", kArchive, kAdd});
  script.push_back({"a", "data\\zdata_02.big", kArchive, kAdd});
  Pack(script, {{"a", "A"}});
  ExpectStopped(Run(), 8, 7,
                "[" + pack_ + "|none] " + game_ + "data\\zdata_01.big\nOperation: addmissing");
  EXPECT_EQ(Read("data/zdata_01.big"), before);
  // The stretch before it is rolled back too, and the history keeps nothing.
  EXPECT_EQ(Read("data/zdata_02.big"), MakeBig({{"y", "y"}}));
  // Only the lock file, which stays for the next run.
  EXPECT_EQ(test::ListFolder(dir_.path() / "game" / "zorbin-history"), std::vector<std::string>{"lock"});
  EXPECT_EQ(Read("data/fifa.fat"), std::vector<uint8_t>({'o', 'l', 'd', ' ', 't', 'a', 'b', 'l', 'e'}));
}

TEST_F(InstallRunTest, UnsafePathsStopTheRunBeforeAnythingIsWritten) {
  Game("data/zdata_01.big", {{"x", "x"}});
  for (std::vector<ScriptRecord> script : std::vector<std::vector<ScriptRecord>>{
           {{"a", "data\\zdata_01.big", kArchive, kAdd}, {"a", "..\\x.big", kArchive, kAdd}},
           {{"a", "C:\\windows\\x.big", kArchive, kAdd}},
           {{"a", "", kLoose, 0}, {"..\\..\\EVIL", "data\\", kLoose, 0}},
           // Paths that name a folder: the temp file of the write would sit beside it.
           {{"a", "data\\zdata_01.big\\", kArchive, kReplace}},
           {{"", "data\\", kLoose, 0}},
       }) {
    Pack(script, {{"a", "A"}, {"..\\..\\evil", "E"}, {"", "no name"}});
    const auto before = test::ListFolder(dir_.path());
    const Shown shown = Run();
    EXPECT_EQ(shown.advanced, 0);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_TRUE(shown.messages[0].starts_with("[<title>|stop] The pack's install script is unsafe"))
        << shown.messages[0];
    EXPECT_EQ(Read("data/zdata_01.big"), MakeBig({{"x", "x"}}));
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(test::ListFolder(dir_.path()), before);
  }
}

TEST_F(InstallRunTest, OnlyPathsThatAreWrittenAreJudged) {
  // An operation other than add and replace writes nothing, so its target is
  // never a path; nor is a loose record's when its entry is missing (error #1).
  Pack({{"a", "C:\\abs", kArchive, 2}, {"a", "..\\x.big", kArchive, 7}}, {{"a", "A"}});
  ExpectComplete(Run(), 2);
  Pack({{"gone", "..\\", kLoose, 0}}, {{"a", "A"}});
  ExpectStopped(Run(), 1, 1, "[<title>|none] error #1\nFile no found in files.data!!!");
}

TEST_F(InstallRunTest, FailedWritesAreErrorsOfTheRun) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";

  Game("data/zdata_01.big", {{"x", "x"}});
  const auto before = Read("data/zdata_01.big");
  Pack({{"a", "data\\zdata_01.big", kArchive, kAdd}}, {{"a", "A"}});
  // Whichever rename puts the new archive in place (the history's own come
  // before it), its failure stops the run, naming the archive.
  std::string message;
  for (uint64_t n = 1; n < 20 && message.find("zdata_01.big") == std::string::npos; ++n) {
    SetFaultPlan({FaultPlan::Action::kFail, false, FileOp::kRename, n});
    const Shown shown = Run();
    message = shown.messages.empty() ? std::string() : shown.messages.back();
  }
  EXPECT_EQ(message.rfind("[<title>|stop] Cannot write the archive ", 0), 0u) << message;
  EXPECT_NE(message.find("zdata_01.big"), std::string::npos) << message;
  EXPECT_EQ(Read("data/zdata_01.big"), before);
  EXPECT_FALSE(Exists("data/fifa.fat"));

  // A loose file into a folder that does not exist.
  SetFaultPlan({});
  Pack({{"a", "nofolder\\", kLoose, 0}}, {{"a", "A"}});
  const Messages messages = Run().messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("[<title>|stop] Cannot write the file ", 0), 0u);
  EXPECT_NE(messages[0].find("nofolder"), std::string::npos);
}

TEST_F(InstallRunTest, MemoryRunningOutAnywhereIsToldAndRolledBack) {
  if (!kTestHooks) GTEST_SKIP() << "built without ZORBIN_TEST_HOOKS";

  Game("data/zdata_01.big", {{"x", "x"}, {"k", "old kit"}});
  const auto before = test::ListFolder(dir_.path() / "game" / "data");
  const auto archive = Read("data/zdata_01.big");
  Pack({{"k", "data\\zdata_01.big", kArchive, kReplace}, {"a", "data\\", kLoose, 0}}, {{"k", "new"}, {"a", "A"}});
  // Every operation of the file layer in turn (its hook throws before the
  // planned failure would be raised).
  for (uint64_t n = 1; n <= 60; ++n) {
    SetFaultPlan({FaultPlan::Action::kFail, true, FileOp::kWrite, n});
    SetFaultHook([] { throw std::bad_alloc(); });
    const Shown shown = Run();
    if (shown.complete) break;  // past the last write
    ASSERT_FALSE(shown.messages.empty()) << n;
    EXPECT_NE(shown.messages.back().find("out of memory"), std::string::npos) << n << ": " << shown.messages.back();
    EXPECT_EQ(Read("data/zdata_01.big"), archive) << n;
    EXPECT_EQ(test::ListFolder(dir_.path() / "game" / "data"), before) << n;
  }
}

TEST_F(InstallRunTest, ADamagedZdataArchiveStopsTheTableAndKeepsTheOldOne) {
  Game("data/zdata_01.big", {{"x", "x"}});
  WriteFileBytes(dir_.Path("game/data/zdata_03.big"), std::string("BIGF\0\0\0\0\0\0\0\x09", 12));
  WriteFileBytes(dir_.Path("game/data/fifa.fat"), std::string("old"));
  Pack({}, {});
  const Messages messages = Run().messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("[<title>|stop] Cannot rebuild the file table: ", 0), 0u);
  EXPECT_NE(messages[0].find("zdata_03.big"), std::string::npos);
  EXPECT_EQ(Read("data/fifa.fat"), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(test::ListFolder(dir_.path() / "game" / "data"),
            (std::vector<std::string>{"fifa.fat", "zdata_01.big", "zdata_03.big"}));
  // Only the lock file, which stays for the next run.
  EXPECT_EQ(test::ListFolder(dir_.path() / "game" / "zorbin-history"), std::vector<std::string>{"lock"});
}

// The game's lock goes before the final message (a player may leave that
// box open for long) and the failure's cause after it, whether the install
// completed or failed.
TEST_F(InstallRunTest, TheLockIsReleasedBeforeTheFinalMessage) {
  class LockWatcher : public InstallUi {
   public:
    explicit LockWatcher(std::string game) : game_(std::move(game)) {}
    std::vector<bool> held;  // at each message and explanation, in order
    void ShowMessage(const std::string&, const std::optional<std::string>&, MessageIcon) override { Look(); }
    void ExplainMessage(const std::string&) override { Look(); }
    void Begin(const std::string&, int) override { duringWork = GameLock::HoldOf(game_, kTestHost) != 0; }
    void Advance() override {}
    void Finish(bool, const std::optional<UiMessage>& message) override {
      if (message) Look();
    }
    bool duringWork = false;

   private:
    void Look() { held.push_back(GameLock::HoldOf(game_, kTestHost) != 0); }
    std::string game_;
  };
  Game("data/zdata_01.big", {{"home", "old"}});
  for (const std::string entry : {"home", "missing"}) {
    Pack({{entry, "data\\zdata_01.big", 1, 1}}, {{entry, "NEW"}});
    LockWatcher ui(game_);
    InstallRecordList records;
    RunInstall(game_, kTestHost, records, ui, pack_);
    EXPECT_TRUE(ui.duringWork) << entry;
    EXPECT_EQ(ui.held, std::vector<bool>(entry == "home" ? 1 : 2, false)) << entry;
  }
}

}  // namespace
}  // namespace zorbin
