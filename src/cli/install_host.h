// What the player's commands (install, verify) do differently on Linux and on
// Windows besides finding the game (game_options.h): the program's name, the
// help text that says where the game is looked up, and the hints for failures
// a player can fix. cli_install_posix.cpp and cli_install_win32.cpp implement it.
#pragma once

#include <exception>
#include <string>

#include "cli/game_options.h"
#include "install/install_ui.h"

namespace zorbin::cli {

// The program's file name as players type it: zorbin, zorbin-cli.
extern const char* const kProgramName;

// The part of `install --help` that says how the game folder is found.
extern const char* const kInstallLookupHelp;

// Why this user cannot write the game folder at all (the message an install
// stops with before it writes anything, and verify's problem), or "".
std::string GameFolderWriteProblem(const std::string& gameFolder, const HostContext& host);

// Before an install writes anything: false, after telling the player through
// `ui`, when GameFolderWriteProblem has something to say.
bool CheckGameFolderWritable(const std::string& gameFolder, const HostContext& host, InstallUi& ui);

// After an install that did not complete: a hint when the player can fix the cause.
void HintAfterFailedInstall(const std::string& gameFolder, const HostContext& host, const GameOptions& options);

// A line to add to the message of a failed command ("" for none): on Windows,
// after "access denied", to run it from an administrator console.
std::string FailureHint(const std::exception& e);

}  // namespace zorbin::cli
