// What the player's commands share (player_command.h).
#include "cli/player_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/install_host.h"
#include "cli/terminal_ui.h"
#include "history/history.h"
#include "history/repeat_install.h"
#include "plan/own_files.h"
#include "platform/error_advice.h"
#include "platform/host_path.h"
#include "text/printable.h"

namespace zorbin::cli {

// Steps shared by the commands that work on a game: registering options, choosing and checking the
// folder, taking the lock, finishing a cut-off run and reporting failures. FolderOrFail yields the
// folder and host that the later steps take as arguments. A failure prints its text to standard
// error and leaves by throwing CLI::RuntimeError, which carries the exit status, so a caller that
// gets a return value may go on.
void AddPackOption(CLI::App& cmd, PackOption& options) {
  cmd.add_option("PACK", options.pack, "the kit pack (default: files.data in the current folder)")
      ->type_name("");
}

CLI::App* AddGameCommand(CLI::App& app, const std::string& name, const std::string& description,
                         std::string footer, GameOptions& options, PackOption* pack) {
  CLI::App* cmd = app.add_subcommand(name, description);
  cmd->footer(std::move(footer));
  AddGameOptions(*cmd, options, true);
  if (pack != nullptr) AddPackOption(*cmd, *pack);
  return cmd;
}

std::string Title(const CLI::App& cmd) {
  // A subcommand's own name is its verb, so the walk goes up to the root, whose name ProgramTitle
  // then strips: bin/zorbin.exe would give zorbin.
  const CLI::App* root = &cmd;
  while (root->get_parent() != nullptr) root = root->get_parent();
  return ProgramTitle(root->get_name());
}

[[noreturn]] void Refuse(const std::string& text, const HostContext& host) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, Shown(GameText(text), host).c_str());
  throw CLI::RuntimeError(1);
}

[[noreturn]] void Refuse(const Error& e, const HostContext& host, const std::string& lead) {
  std::fprintf(stderr, "%s: %s%s\n", kProgramName, Shown(GameText(lead), host).c_str(),
               Shown(GameText(e.what()), host).c_str());
  // Advice is the host's text already (its paths as the system names them).
  if (const std::string advice = AdviceFor(e, host); !advice.empty())
    std::fprintf(stderr, "why: %s\n", advice.c_str());
  throw CLI::RuntimeError(1);
}

void RefuseLongFolder(const std::string& folder, const HostContext& host) {
  // With no folder chosen there is no path to measure, so an empty one passes.
  if (folder.empty()) return;
  if (const std::string tooLong = GameFolderLengthProblem(folder); !tooLong.empty())
    Refuse(tooLong + ". Nothing was written.", host);
}

void ExplainNotFound(const GameChoice& game) {
  if (game.folder.empty() && !game.notFound.empty())
    std::fprintf(stderr, "why: %s\n", game.notFound.c_str());
  std::fflush(stderr);
}

std::shared_ptr<GameLock> LockGame(const std::string& folder, const HostContext& host, GameLock::Mode mode) {
  try {
    return GameLock::Take(folder, host, mode);
  } catch (const GameBusyError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, Shown(GameText(e.what()), host).c_str());
    // A busy game ends the command in each mode, kIfPresent included, and with 75 rather than 1,
    // so a caller can tell it from other failures.
    throw CLI::RuntimeError(kBusyStatus);
  } catch (const Error& e) {
    // In this mode the result may be null, and callers have to accept that. In the other modes
    // Refuse throws, so no null comes from here.
    if (mode == GameLock::Mode::kIfPresent) return nullptr;
    Refuse(e, host, "cannot lock the game folder, so nothing was changed: ");
  }
}

bool FinishInterruptedRun(const std::string& folder, const HostContext& host) {
  try {
    std::optional<std::string> note = FinishInterrupted(folder, host);
    if (note) std::printf("note: %s\n", Shown(GameText(*note), host).c_str());
    std::fflush(stdout);
    // False means there was nothing to finish, not that finishing failed: a failure goes through
    // Refuse and does not return.
    return note.has_value();
  } catch (const Error& e) {
    Refuse(e, host);
  }
}

std::string AlreadyNewest(const std::string& folder, const HostContext& host, const std::string& packPath) {
  const std::optional<RepeatedInstall> repeated = FindRepeatedInstall(folder, host, packPath);
  if (!repeated) return {};
  return "this pack (" + Printable(packPath) + ", " + repeated->packShort + ") is already the newest install in " +
         folder + " (" + repeated->time + "); installing it again: " + WhatWouldBeDoubled(*repeated) +
         ". Use --again to do so, or `" + kProgramName + " undo` first.";
}

GameChoice FolderOrFail(const GameOptions& options) {
  const GameChoice game = ChooseGame(options, stderr);
  if (game.folder.empty()) {
    std::fprintf(stderr,
                 "%s: the game was not found (the installer says \"error! fifa not found!!\")\n",
                 kProgramName);
    ExplainNotFound(game);
    throw CLI::RuntimeError(1);
  }
  // options.force overrides only the doubt about whether this is the game. The length check after
  // it applies with or without force.
  if (!game.notTheGame.empty() && !options.force) Refuse(game.notTheGame, game.host);
  RefuseLongFolder(game.folder, game.host);
  return game;
}

CLI::Validator InstallNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Digits alone and at most nine of them keep the value at 999999999 or less, so std::stoi
        // below can neither throw nor overflow. "007" is accepted as 7, while "0" passes here and
        // fails the test for 1 or more.
        const bool digits = !text.empty() && text.size() < 10 &&
                            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && std::stoi(text) >= 1) return {};
        return "\"" + text + "\" is no install number: installs are numbered from 1 up, as `" +
               std::string(kProgramName) + " history` lists them";
      },
      "");
}

}  // namespace zorbin::cli
