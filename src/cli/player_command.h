// What the player's commands (cli_install.cpp, cli_history.cpp) share: the
// pack and game options, the refusals, the game's lock and finishing a cut-off
// run first.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/game_options.h"
#include "history/game_lock.h"
#include "platform/error.h"

namespace zorbin::cli {

// A pack named on the command line, else files.data in the current folder.
struct PackOption {
  std::string pack = "files.data";
};

void AddPackOption(CLI::App& cmd, PackOption& options);

// A command on the player's game: the options that find it, the pack's too
// when `pack` is given, and its --help footer.
CLI::App* AddGameCommand(CLI::App& app, const std::string& name, const std::string& description,
                         std::string footer, GameOptions& options, PackOption* pack = nullptr);

std::string Title(const CLI::App& cmd);

[[noreturn]] void Refuse(const std::string& text, const HostContext& host);

// A failure of the system's: its message (after `lead`), then what the player
// can do.
[[noreturn]] void Refuse(const Error& e, const HostContext& host, const std::string& lead = "");

// A game folder too long for zorbin's own files is refused before anything is
// written, even before what a cut-off run left is finished.
void RefuseLongFolder(const std::string& folder, const HostContext& host);

// The line after every "not found", the same for every command.
void ExplainNotFound(const GameChoice& game);

// The exit status of a command that found another zorbin working on the game.
constexpr int kBusyStatus = 75;

// Every command that reads the history or works on the game's files holds the
// game's lock from before it looks at an entry to its end. kIfPresent (the
// commands that write nothing) goes on without one when the lock file is
// missing or cannot be opened for writing.
std::shared_ptr<GameLock> LockGame(const std::string& folder, const HostContext& host, GameLock::Mode mode);

// Every command that changes the game's files first finishes what a run cut
// off left, and says so in one line. True when it finished something.
bool FinishInterruptedRun(const std::string& folder, const HostContext& host);

// Why install refuses the pack without --again: it is the newest install in
// the game's history already (repeat_install.h). "" when it is not.
std::string AlreadyNewest(const std::string& folder, const HostContext& host, const std::string& packPath);

// The game of a command that needs its folder.
GameChoice FolderOrFail(const GameOptions& options);

// An install's number as `history` lists them: 1 or more, said plainly (the
// library's own check names the largest double).
CLI::Validator InstallNumber();

// undo, history, forget (cli_history.cpp).
void AddHistoryCommands(CLI::App& app);

}  // namespace zorbin::cli
