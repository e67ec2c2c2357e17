// How the player's commands (install, verify, where) find the game. On Linux
// (game_options_posix.cpp): --game, a named Wine prefix, $WINEPREFIX, ~/.wine,
// or the prefixes of the common launchers, and the code page the Windows
// program would see its names in. On Windows (cli_install_win32.cpp): --game,
// or the registry itself, names already in the system's code page.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "plan/game_location.h"
#include "platform/registry.h"
#include "text/game_text.h"

namespace zorbin::cli {

struct GameOptions {
  std::string game;
  std::string winePrefix;  // Linux only
  int codePage = 0;        // Linux only: --codepage; 0: the prefix's own
  bool force = false;
};

// --wine-prefix and --codepage; with `withGame` also --game and --force.
void AddGameOptions(CLI::App& cmd, GameOptions& options, bool withGame);

struct GameChoice {
  std::string folder;  // narrow, empty (not found) or ending in a separator
  std::string origin;  // where it came from, for messages (UTF-8)
  // --game names a folder whose data folder holds no zdata_NN.big.
  std::string notTheGame;
  // folder empty: why the game was not found and what to do, in one line of
  // text for the terminal.
  std::string notFound;
  // The context every path of the command is resolved in (the folder's, the
  // pack's, the history's): on Linux the Wine prefix the game was found in
  // and the code page its names are in; on Windows the default, which the
  // system ignores.
  HostContext host;
};

// Picks the game folder and the host context its paths resolve in (the Wine
// prefix and code page: the command passes it on to everything it calls),
// and says on `out` which one it found (on Linux the prefix too, and the
// other prefixes that also hold the game). When several launchers' prefixes
// hold the game and none is chosen, it lists them on `out` and throws
// CLI::RuntimeError(1).
GameChoice ChooseGame(const GameOptions& options, std::FILE* out);

// A host path (UTF-8) in the narrow form the install reads it in, in
// `context`; says why and throws CLI::RuntimeError(1) when the context's code
// page cannot hold its name.
std::string NarrowHostPath(const std::string& host, const HostContext& context, const char* what);

// The pack's path in the form the install opens it in `context`: a host path,
// never converted to the game's code page (the game never sees it), though in
// the code page's form when it has one, as messages show names in it.
std::string PackHostPath(const std::string& host, const HostContext& context);

// Game text of the context's code page (its paths, the engine's messages,
// which name the game's files) for the terminal: the one way such text is
// printed. A host folder the text gives verbatim is shown as it is.
std::string Shown(const GameText& narrow, const HostContext& context);

// zorbin where [--all]
void AddWhereCommand(CLI::App& app);


}  // namespace zorbin::cli
