// The Windows program's install and undo, as the operations they make on its
// progress dialog and message boxes, in order: whole runs of the engine
// through the front end, with a recorder in place of the windows.
#include "app/dialog_install_ui.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "history/history.h"
#include "install/install_run.h"
#include "testsupport/big_builder.h"
#include "testsupport/failed_records.h"
#include "testsupport/install_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin::app {
namespace {

using namespace test;
using Events = std::vector<std::string>;

// Writes down every operation on the dialog and every message box.
class RecordingDialogs : public DialogInstallUi {
 public:
  Events events;
  void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                   MessageIcon icon) override {
    events.push_back("message" + MessageLine(text, caption, icon));
  }
  void OpenProgress() override { events.push_back("open"); }
  void SetStatusText(const std::string& text) override { events.push_back("status " + text); }
  void RedrawProgress() override { events.push_back("redraw"); }
  void SetProgressRange(int upper) override { events.push_back("range " + std::to_string(upper)); }
  void SetProgressStep(int step) override { events.push_back("step " + std::to_string(step)); }
  void StepProgress() override { events.push_back("stepit"); }
  void SetProgressPos(int pos) override { events.push_back("pos " + std::to_string(pos)); }
  void CloseProgress() override { events.push_back("close"); }
};

constexpr uint8_t kLoose = 0, kArchive = 1, kAdd = 0, kReplace = 1;

// The operations of a run of n records that ends with `message` while the
// progress dialog is open: set-up, `steps` steps, close, the message box.
Events Failed(int n, int steps, const std::string& message) {
  Events e = {"open", "status Wait, installing...", "redraw", "range " + std::to_string(n + 4), "step 1"};
  for (int i = 0; i < steps; ++i) e.push_back("stepit");
  e.push_back("close");
  e.push_back(message);
  return e;
}
// A complete run: every record stepped, the bar set to its end before it closes.
Events Complete(int n) {
  Events e = Failed(n, n, "message[ok|information] Setup complete");
  e.insert(e.end() - 2, "pos " + std::to_string(n + 4));
  return e;
}

class DialogInstallUiTest : public InstallFixture {
 protected:
  Events Run(const std::string& gameFolder) {
    RecordingDialogs ui;
    InstallRecordList records;
    RunInstall(gameFolder, test::kTestHost, records, ui, pack_);
    return ui.events;
  }
  Events Run() { return Run(game_); }
};

TEST_F(DialogInstallUiTest, ChecksBeforeTheDialogOpensShowOnlyTheirBox) {
  EXPECT_EQ(Run(""), (Events{"message[<title>|none] error! fifa not found!!"}));
  EXPECT_EQ(Run(), (Events{"message[<title>|none] error #0"}));  // no pack
  WriteFileBytes(pack_, std::string("BIGf and more bytes"));
  EXPECT_EQ(Run(), (Events{"message[<title>|none] error #0"}));
  WriteFileBytes(pack_, MakeBig({{"install.exe", ""}}));
  EXPECT_EQ(Run(), (Events{"message[<title>|none] error #1"}));
}

TEST_F(DialogInstallUiTest, CompleteRunsStepOncePerRecordAndEndFull) {
  Pack({}, {});
  EXPECT_EQ(Run(), Complete(0));
  std::vector<ScriptRecord> script;
  std::vector<test::Entry> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back({"f" + std::to_string(i) + ".txt", "x"});
    script.push_back({"f" + std::to_string(i) + ".txt", "", kLoose, 0});
  }
  Pack(script, files);
  EXPECT_EQ(Run(), Complete(10));
}

TEST_F(DialogInstallUiTest, AFailedRecordClosesTheDialogBeforeItsBox) {
  WriteFileBytes(dir_.Path("game/data/z.big"), MakeBig({{"Kit.fsh", "k"}}));
  for (const FailedRecordCase& c : FailedRecordCases(pack_, game_)) {
    Pack(c.script, {{"in.pack", "p"}});
    EXPECT_EQ(Run(), Failed(static_cast<int>(c.script.size()), c.steps, "message" + c.message));
  }
}

TEST_F(DialogInstallUiTest, AnUnsafeScriptStopsBeforeTheFirstStep) {
  Pack({{"a", "..\\x.big", kArchive, kAdd}}, {{"a", "A"}});
  Events events = Run();
  ASSERT_EQ(events.size(), 7u);
  Events before = Failed(1, 0, "");
  before.pop_back();
  EXPECT_EQ(Events(events.begin(), events.end() - 1), before);
  EXPECT_TRUE(events[6].starts_with("message[<title>|stop] The pack's install script is unsafe")) << events[6];
}

// `/undo` of an install that wrote four files (the archive, its .bh, a loose
// file, the file table): the engine's undo through the front end, finished by
// the undo's flow with its message as undo_flow.cpp does.
TEST_F(DialogInstallUiTest, AnUndoStepsTwicePerFileAndEndsFullOrClosesOnARefusal) {
  WriteFileBytes(dir_.Path("game/data/zdata_01.big"), MakeBig({{"a.fsh", "A"}}));
  Pack({{"a.fsh", "data\\zdata_01.big", kArchive, kReplace}, {"r.txt", "", kLoose, kAdd}},
       {{"a.fsh", "new"}, {"r.txt", "readme"}});
  ASSERT_EQ(Run(), Complete(2));
  Events setUp = {"open", "status Wait, undoing...", "redraw", "range 8", "step 1"};

  const std::vector<uint8_t> installed = ReadFileBytes(dir_.Path("game/r.txt"));
  WriteFileBytes(dir_.Path("game/r.txt"), std::string("changed"));
  RecordingDialogs refused;
  EXPECT_THROW(UndoNewest(game_, test::kTestHost, &refused), HistoryError);
  refused.Finish(false, UiMessage{"refused", std::nullopt, MessageIcon::kStop});
  Events want = setUp;
  want.insert(want.end(), 4, "stepit");  // the checks, no restore
  want.insert(want.end(), {"close", "message[<title>|stop] refused"});
  EXPECT_EQ(refused.events, want);

  WriteFileBytes(dir_.Path("game/r.txt"), installed);
  RecordingDialogs undone;
  UndoNewest(game_, test::kTestHost, &undone);
  undone.Finish(true, UiMessage{"undone", std::nullopt, MessageIcon::kInformation});
  want = setUp;
  want.insert(want.end(), 8, "stepit");
  want.insert(want.end(), {"pos 8", "close", "message[<title>|information] undone"});
  EXPECT_EQ(undone.events, want);
}

}  // namespace
}  // namespace zorbin::app
