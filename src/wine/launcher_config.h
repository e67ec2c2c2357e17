// Where the common Linux game launchers note the Wine prefixes they made, read
// from their own files: Steam's library list and Heroic's game configs here,
// Lutris's game files in lutris_game.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorbin {

// Steam's steamapps/libraryfolders.vdf, a tree of quoted keys and values:
//
//   "libraryfolders"
//   {
//     "0"
//     {
//       "path"    "/home/me/.local/share/Steam"
//       "apps"    { "228980" "1034" }
//     }
//     "1" { "path" "/mnt/games/SteamLibrary" }
//   }
//
// Gives every library's "path" in file order. Older files list a library as
// "1" "/mnt/games/SteamLibrary" directly under the root; those count too.
// Strings use backslash escapes (\\, \"); // starts a comment.
std::vector<std::string> SteamLibraryPaths(std::string_view vdf);

// A Heroic game config (GamesConfig/<app>.json), an object per game:
//
//   { "Fifa2005": { "winePrefix": "/home/me/Games/Heroic/Prefixes/default/FIFA 2005",
//                   "wineVersion": { ... } },
//     "version": "v0" }
//
// Gives the value of every "winePrefix" key that is a non-empty string, JSON
// escapes decoded (\uXXXX to UTF-8).
std::vector<std::string> HeroicWinePrefixes(std::string_view json);

}  // namespace zorbin
