// The player's commands on Linux: what differs from Windows besides finding the
// game (game_options_posix.cpp): the program's name and the help text.
#include "cli/install_host.h"

namespace zorbin::cli {

const char* const kProgramName = "zorbin";
const char* const kInstallLookupHelp =
      "The game folder is --game DIR, or else the one the game's setup stored in the\n"
      "registry of a Wine prefix (HKLM\\SOFTWARE\\EA SPORTS\\FIFA 2005, \"Install Dir\"):\n"
      "--wine-prefix DIR, else $WINEPREFIX, else ~/.wine if it holds the game, else\n"
      "the one prefix of Lutris, Bottles, Steam (Proton), Heroic or PlayOnLinux that\n"
      "does (a line says which; when several do, they are listed and --wine-prefix\n"
      "chooses). `zorbin where --all` lists them all.\n"
      "Names in the registry, the install script and the pack are text in the\n"
      "prefix's Windows code page (its system.reg, 1252 without one; --codepage N\n"
      "overrides) and are written as the same names in UTF-8; a name the code page\n"
      "cannot hold is an error. --game refuses a folder whose data folder has no\n"
      "zdata_NN.big unless --force is given.\n";

// Linux has no administrator console to suggest; the system's own words say it.
std::string GameFolderWriteProblem(const std::string&, const HostContext&) { return {}; }
bool CheckGameFolderWritable(const std::string&, const HostContext&, InstallUi&) { return true; }
void HintAfterFailedInstall(const std::string&, const HostContext&, const GameOptions&) {}
std::string FailureHint(const std::exception&) { return {}; }

}  // namespace zorbin::cli
