// install, verify, where: the player's commands.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/game_options.h"
#include "cli/install_host.h"
#include "cli/player_command.h"
#include "cli/terminal_ui.h"
#include "history/game_lock.h"
#include "history/history.h"
#include "history/history_overlaps.h"
#include "history/undo.h"
#include "install/install_run.h"
#include "install/verify.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/registry.h"

namespace zorbin::cli {
namespace {

// Ctrl-C: the work stopped at a safe point and was rolled back.
[[noreturn]] void Stopped(const char* what) {
  std::fprintf(stderr, "%s: stopped: the %s was rolled back; the game is as it was before\n",
               kProgramName, what);
  // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus signal number 2.
  throw CLI::RuntimeError(130);
}

// Refuses what it can before the game is locked, then locks, finishes a cut-off run, and only then
// starts the new install. A game that was not found is not refused here: the folder stays empty,
// the steps on the history are skipped, and the failed run leads to the explanation near the end.
void Install(const CLI::App& cmd, const GameOptions& options, const PackOption& pack, bool again) {
  // The line saying where the game was found goes to standard error, which leaves standard output
  // to the summary; Verify passes stdout because there the line belongs to the report.
  const GameChoice game = ChooseGame(options, stderr);
  const HostContext& host = game.host;
  if (!game.notTheGame.empty() && !options.force) Refuse(game.notTheGame, host);
  const std::string packPath = PackHostPath(pack.pack, host);
  TerminalUi ui(Title(cmd), IsTerminal(stderr), host.codePage);
  RefuseLongFolder(game.folder, host);
  // The check has already shown its message through ui, so only the exit status is left to give.
  if (!CheckGameFolderWritable(game.folder, host, ui)) throw CLI::RuntimeError(1);
  // Declared outside the condition so that the lock is held until this function returns or throws,
  // over the whole run and its rollback.
  std::shared_ptr<GameLock> lock;
  if (!game.folder.empty()) lock = LockGame(game.folder, host, GameLock::Mode::kCreate);
  // Needs the lock, and comes before the question about the newest install: a cut-off install
  // still to be rolled back must not count as the newest one.
  if (!game.folder.empty()) FinishInterruptedRun(game.folder, host);
  if (!again) {
    if (const std::string problem = AlreadyNewest(game.folder, host, packPath); !problem.empty())
      Refuse(problem, host);
  }
  // From here Ctrl-C is a request that the run answers at a safe point, reported as
  // outcome.stopped, instead of the system ending the process between two writes.
  CatchStopRequests();
  InstallRecordList installRecords;
  InstallOutcome outcome = RunInstall(game.folder, host, installRecords, ui, packPath);
  if (outcome.busy) throw CLI::RuntimeError(kBusyStatus);
  // Asked before complete, so that a stop gives status 130 and its own words rather than status 1
  // and the hints for a failure.
  if (outcome.stopped) Stopped("install");
  if (!outcome.complete) {
    // The game is said to be as before only when the run reports that it rolled back; otherwise
    // nothing is claimed about its state.
    if (outcome.rolledBack)
      std::fprintf(stderr, "%s: the install was rolled back: the game is as it was before\n", kProgramName);
    ExplainNotFound(game);
    HintAfterFailedInstall(game.folder, host, options);
    throw CLI::RuntimeError(1);
  }
  std::printf("%s\n", FormatSummary(outcome.summary).c_str());
}

// Goes through the refusals of Install but collects them as problems, so that one run lists them
// together. Status 1 is thrown only after the whole report is printed.
void Verify(const GameOptions& options, const PackOption& pack, bool again) {
  const GameChoice game = ChooseGame(options, stdout);
  const HostContext& host = game.host;
  const std::string packPath = PackHostPath(pack.pack, host);
  // Kept as text where Install refuses at once. A folder that is too long also skips the lock, the
  // history and the write check below, and is listed itself instead.
  const std::string tooLong = GameFolderLengthProblem(game.folder);
  // Writes nothing: what a run cut off left is only described.
  std::shared_ptr<GameLock> lock;
  std::optional<std::string> interrupted, historyStops;
  if (!game.folder.empty() && tooLong.empty()) {
    // Held to the end of the function, so the report is made while the lock is kept. This mode
    // differs from Install's kCreate because verify must not write.
    lock = LockGame(game.folder, host, GameLock::Mode::kIfPresent);
    // A history the install cannot read, or whose newest entry is damaged,
    // stops it: a problem in the install's words.
    try {
      const std::vector<FoundEntry> history = ReadHistory(game.folder, host);
      // A damaged newest entry gives a problem and no note on an interrupted install; a sound one
      // can give the note but no problem.
      if (std::optional<HistoryError> damaged = NewestEntryDamaged(history))
        historyStops = damaged->what();
      else
        interrupted = DescribeInterrupted(history);
    } catch (const Error& e) {
      historyStops = e.what();
    }
    // The undo's note goes in front of the install's: with both present the line reads "undo text;
    // install text", with one of them just that text.
    if (auto undo = DescribeInterruptedUndo(game.folder, host))
      interrupted = *undo + (interrupted ? "; " + *interrupted : "");
  }
  VerifyReport report = VerifyInstall(game.folder, host, packPath);
  // From here on each problem is put at the front, so the last one inserted is printed first. With
  // a refused --game folder, a pack already installed and a damaged history, the list reads: not
  // the game, already newest, history, then what VerifyInstall found. Moving one of these blocks
  // changes that order.
  if (historyStops) report.problems.insert(report.problems.begin(), *historyStops);
  if (tooLong.empty()) {
    if (std::string problem = GameFolderWriteProblem(game.folder, host); !problem.empty())
      report.problems.insert(report.problems.begin(), std::move(problem));
  }
  // The install refuses this before it looks at anything else.
  if (!again && tooLong.empty()) {
    if (std::string problem = AlreadyNewest(game.folder, host, packPath); !problem.empty())
      report.problems.insert(report.problems.begin(), std::move(problem));
  }
  if (!tooLong.empty()) report.problems.insert(report.problems.begin(), tooLong);
  // Inserted last and so listed first, as Install refuses it before its other checks. With --force
  // it is no problem in either command.
  if (!game.notTheGame.empty() && !options.force) report.problems.insert(report.problems.begin(), game.notTheGame);
  // Shows the pack as the player gave it, not the converted packPath that the checks use.
  std::printf("pack: %s (%zu records)\n", pack.pack.c_str(), report.records);
  if (!game.folder.empty())
    std::printf("game folder: %s (%s)\n", Shown(GameText(game.folder), host).c_str(), game.origin.c_str());
  if (interrupted) std::printf("note: %s\n", Shown(GameText(*interrupted), host).c_str());
  for (const std::string& p : report.problems) std::printf("problem: %s\n", Shown(GameText(p), host).c_str());
  for (const std::string& n : report.notes) std::printf("note: %s\n", Shown(GameText(n), host).c_str());
  for (const std::string& n : PackOverrideNotes(game.folder, host, packPath))
    std::printf("note: %s\n", Shown(GameText(n), host).c_str());
  // Printed only when the lookup itself found no game; a folder that was found but has problems is
  // explained by the problem lines.
  if (game.folder.empty() && !game.notFound.empty())
    std::printf("why: %s\n", game.notFound.c_str());
  for (const std::string& f : report.leftovers)
    std::printf("note: leftover temp file of an interrupted write (harmless): %s\n",
                Shown(GameText(f), host).c_str());
  if (report.ok()) {
    std::printf("ok: an install would succeed\n");
    return;
  }
  // The count covers problems alone, not notes or leftovers: one gives "1 problem", two give "2
  // problems".
  std::printf("%zu problem%s: an install would not succeed\n", report.problems.size(),
              report.problems.size() == 1 ? "" : "s");
  // Standard output is buffered when it goes to a file or a pipe, so the report is pushed out
  // before the exception leaves and anything is written to standard error.
  std::fflush(stdout);
  throw CLI::RuntimeError(1);
}

}  // namespace

// data/zdata_NN.big (one of the archives the file table covers), the names
// matched ignoring ASCII case as the game's Windows does.
void AddInstallCommands(CLI::App& app) {
  // CLI11 keeps pointers into these for the whole parse.
  static GameOptions installOptions, verifyOptions;
  // Install and verify each have their own set, so an option given to one does not show up in the
  // other. Being static, they are also reachable from the callbacks without a capture.
  static PackOption installPack, verifyPack;
  static bool again = false, verifyAgain = false;

  // The lookup help differs between Linux and Windows and is a plain char pointer; std::string is
  // needed around it because two such pointers cannot be joined with +.
  CLI::App* install = AddGameCommand(
      app, "install", "Install a kit pack (files.data in the current folder by default) into the game",
      std::string(kInstallLookupHelp) +
      "Message boxes are printed as a [caption] line followed by their text (on\n"
      "standard error for failures the program words itself); a progress bar is\n"
      "drawn on standard error when it is a terminal. After \"Setup complete\" one\n"
      "line sums up what was added, replaced and written.\n"
      "Every install is kept in the game's history (zorbin-history in the game\n"
      "folder): `undo` takes it back. An install that fails, or is stopped with\n"
      "Ctrl-C at the next safe point, is rolled back, and the game is as before.\n"
      "Only one zorbin works on a game at a time: a second one (install, undo,\n"
      "verify, history, here or in the Windows programs) says which process holds\n"
      "the game and changes nothing.\n"
      "Exit status: 0 after \"Setup complete\", 1 after any other message, 2 for a\n"
      "usage error, 75 when another zorbin is working on the game, 130 when\n"
      "stopped with Ctrl-C.",
      installOptions, &installPack);
  install->add_flag("--again", again,
                    "install the pack even when it is already the newest install (its adds "
                    "are made a second time)");
  // CLI11 runs the callback after it has parsed the options, so the values are filled in by then.
  // The pointer is copied into the lambda because the local variable is gone when it runs; the
  // subcommand itself belongs to app.
  install->callback([install] { Install(*install, installOptions, installPack, again); });

  CLI::App* verify = AddGameCommand(
      app, "verify", std::string("Check, writing nothing, whether `") + kProgramName + " install` would succeed here",
      "Finds the game and reads names as `zorbin install` does (see its --help).\n"
      "Checks that the game is found, the pack (PACK, default files.data in the\n"
      "current folder) opens and has install.exec, is not already the newest\n"
      "install (unless --again), no record writes outside the game folder, every\n"
      "file a record names is in the pack, every loose file's folder exists, every\n"
      "archive a record changes opens, holds the entries to replace and stays\n"
      "within the 2 GiB a BIG archive can address, every data\\zdata_NN.big opens\n"
      "for the file table rebuild, every folder the install writes in takes a new\n"
      "file, no file it replaces is held open by another program (the game), and\n"
      "the game's volume has room for the largest temp file plus the history.\n"
      "Every problem is listed, not only the first; leftover temp files of an\n"
      "interrupted write are listed too (they are harmless).\n"
      "Notes say which installs in the game's history the pack would override\n"
      "(number, pack, how many entries and loose files) and which of its adds would\n"
      "put a second entry of a name into an archive that already holds one (the\n"
      "game reads only the first: such a record should replace).\n"
      "An install or undo that was cut off is not finished here (that is left to\n"
      "the next install or undo): a note says what it will do first.\n"
      "Exit status: 0 when an install would succeed, 1 otherwise, 2 for a usage\n"
      "error, 75 when another zorbin is working on the game.",
      verifyOptions, &verifyPack);
  // Drops only the question whether the pack is already the newest install; the other checks are
  // made as without it.
  verify->add_flag("--again", verifyAgain,
                   "check as `install --again` would: the newest install's pack is no problem");
  verify->callback([] { Verify(verifyOptions, verifyPack, verifyAgain); });

  // CLI11's help lists subcommands in the order they are added: install and verify, then the
  // history commands, then where.
  AddHistoryCommands(app);
  AddWhereCommand(app);
}

}  // namespace zorbin::cli
