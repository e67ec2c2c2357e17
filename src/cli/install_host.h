// What the player's commands (install, verify, where) do differently on Linux
// and on Windows: where the game's registry value comes from (a Wine prefix's
// system.reg, or the Windows registry), the options that choose it, what
// `where` shows, and the hints for failures a player can fix.
// cli_install_posix.cpp and cli_install_win32.cpp implement it.
#pragma once

#include <CLI/CLI.hpp>

#include <exception>
#include <string>

#include "install/install_ui.h"
#include "platform/registry.h"

namespace zorbin::cli {

struct GameOptions {
  std::string game;
  std::string winePrefix;  // Linux only: --wine-prefix
};

// --game (when `withGame`) and the options of the registry lookup.
void AddGameOptions(CLI::App& cmd, GameOptions& options, bool withGame);

// The game folder from the registry (empty when not found), for a run without --game.
std::string RegistryGameFolder(const GameOptions& options);

// Where that lookup read from, for `verify`: "registry, Wine prefix ~/.wine".
std::string RegistrySource();

// Why a registry value gives no game folder, or "" when it gives one
// (cli_install.cpp).
std::string NotFoundReason(const RegistryValue& value);

// Why the registry holds no key of the game, in words for a player.
std::string MissingKeyReason();

// The body of `where`. Raises CLI::RuntimeError(1) when no folder is found.
void Where(const GameOptions& options);

// The program's file name as players type it: zorbin, zorbin-cli.
extern const char* const kProgramName;
// The separator --game DIR gets when it ends in none.
extern const char kFolderSeparator;

// The help texts that name the registry the game is looked up in.
extern const char* const kInstallLookupHelp;
extern const char* const kWhereSummary;
extern const char* const kWhereHelp;

// Before an install writes anything: false, after telling the player through
// `ui`, when the game folder cannot be written by this user at all.
bool CheckGameFolderWritable(const std::string& gameFolder, InstallUi& ui);

// After an install that did not complete: a hint when the player can fix the cause.
void HintAfterFailedInstall(const std::string& gameFolder, const GameOptions& options);

// A line to add to the message of a failed command ("" for none): on Windows,
// after "access denied", to run it from an administrator console.
std::string FailureHint(const std::exception& e);

}  // namespace zorbin::cli
