// Shared by the Linux game options (game_options_posix.cpp) and `where`
// (game_options_where_posix.cpp): the game as the Wine prefixes are asked
// about it, and the prefix chosen for a command.
#pragma once

#include <cstdio>

#include "cli/game_options.h"
#include "wine/prefix_game.h"

namespace zorbin::cli {

// The game's registry value and what makes a folder the game's.
const GameQuestion& GameInPrefixes();

// Where the options and the environment ($HOME, $WINEPREFIX) say to look.
PrefixSearch SearchOf(const GameOptions& options);

// The prefix a command uses (FindGamePrefix). When several launchers'
// prefixes hold the game and none is named, lists them on `out` and throws
// CLI::RuntimeError(1).
PrefixChoice ChoosePrefixOrList(const GameOptions& options, std::FILE* out);

// The lines that say which game a command changes, and where else it is.
void Announce(const PrefixChoice& choice, std::FILE* out);

}  // namespace zorbin::cli
