// Where the common Linux game launchers note the Wine prefixes they made, read
// from their own files. Only the few fields needed are looked at, so each
// format gets a small reader of its own rather than a general parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbin {

// Lutris keeps one YAML file per game; the prefix is the `prefix:` key of its
// top-level `game:` block:
//
//   game:
//     exe: /home/me/Games/fifa-2005/drive_c/Program Files/EA SPORTS/FIFA 2005/fifa2005.exe
//     prefix: /home/me/Games/fifa-2005
//   wine:
//     version: lutris-7.2
//
// The value may be plain, 'single quoted' ('' is a quote) or "double quoted"
// (with backslash escapes). nullopt when there is none or it is empty.
std::optional<std::string> LutrisGamePrefix(std::string_view yaml);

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
