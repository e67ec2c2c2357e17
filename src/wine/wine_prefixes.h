// The Wine prefixes on this machine: the usual one (~/.wine) and those the
// common game launchers made (Lutris, Bottles, Steam's Proton, Heroic,
// PlayOnLinux), found where each keeps them.
#pragma once

#include <string>
#include <vector>

namespace zorbin {

struct FoundPrefix {
  std::string path;      // the prefix folder (the one holding system.reg), symlinks resolved
  std::string launcher;  // who made it, for messages: "Lutris", "Steam (Proton) app 12345", ...
};

// Every folder holding a system.reg among the launchers' places under `home`:
//  - Lutris: the `prefix:` of each game file in ~/.config/lutris/games/ and
//    ~/.local/share/lutris/games/;
//  - Bottles: ~/.local/share/bottles/bottles/*/ and its Flatpak home
//    ~/.var/app/com.usebottles.bottles/data/bottles/bottles/*/;
//  - Steam: steamapps/compatdata/*/pfx in the roots ~/.steam/steam,
//    ~/.local/share/Steam, ~/.var/app/com.valvesoftware.Steam/.local/share/Steam
//    (Flatpak) and ~/snap/steam/common/.local/share/Steam (Snap),
//    and in every library a root's steamapps/libraryfolders.vdf lists;
//  - Heroic: ~/Games/Heroic/Prefixes/*/ (and */*/, where newer versions put
//    them) and the winePrefix of each game config in ~/.config/heroic/GamesConfig/
//    and its Flatpak home ~/.var/app/com.heroicgameslauncher.hgl/config/heroic/GamesConfig/;
//  - PlayOnLinux: ~/.PlayOnLinux/wineprefix/*/.
// One folder reached two ways (symlinks) is listed once, under the first way.
// In that order, and sorted by name within a folder.
std::vector<FoundPrefix> FindLauncherPrefixes(const std::string& home);

// A small text file of a launcher or a prefix (a game file, system.reg),
// whole; "" when it cannot be read, which the callers take as "says nothing".
std::string ReadSmallTextFile(const std::string& file);

}  // namespace zorbin
