// Which Wine prefix holds the game, and why one that should gives none. The
// prefixes are asked one question, which the caller that knows the game gives
// (the registry value naming its folder, what makes a folder the game's): the
// wine room knows prefixes and their registry, not the game.
//
// Looking at the prefixes is POSIX's (prefix_game_posix.cpp); choosing among
// what they said and telling why are plain logic over it (prefix_game.cpp),
// built and tested on every system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_path.h"
#include "platform/registry.h"

namespace zorbin {

struct GameQuestion {
  std::string keyPath;    // under HKEY_LOCAL_MACHINE
  std::string valueName;
  uint32_t bufferSize = 0;
  // The folder a value gives (narrow, in the prefix's code page), "" for none.
  std::string (*folderOf)(const RegistryValue&) = nullptr;
  // Why a value read whole gives no folder (its type, its length, ...), "" when it gives one.
  std::string (*whyFoundValueGivesNoFolder)(const RegistryValue&) = nullptr;
  // The host folder holds the game's files.
  bool (*holds)(const std::string& hostFolder) = nullptr;
  // What holds() looks for, for messages: "data\zdata_NN.big".
  std::string holdsWhat;
};

// Where a prefix was found; the choice treats a prefix the player named
// differently from one it came across.
enum class PrefixOrigin { kOption, kEnvironment, kHomeWine, kLauncher };

// What one prefix's registry says about the game, and the facts that explain
// a prefix without it.
struct PrefixGame {
  std::string prefix;
  std::string real;  // symlinks resolved; `prefix` when that fails
  PrefixOrigin kind = PrefixOrigin::kLauncher;
  std::string origin;  // for messages: "--wine-prefix", "$WINEPREFIX", "~/.wine", "Lutris (fifa)", ...
  int codePage = 0;
  HostContext host;  // the prefix and its code page, for its paths
  RegistryValue value;
  std::string folder;      // narrow; empty when the registry gives none
  std::string hostFolder;  // the folder as the host names it; empty with it
  bool exists = false;     // the folder exists
  bool holds = false;      // ... and holds the game's files
  // Without the key: whether the prefix has a registry at all, and if not,
  // whether it is the game folder itself or a folder inside a prefix
  // (`around`); with a registry, the key where a program of the other width
  // would find it.
  bool hasRegistry = false;
  bool isGameFolder = false;
  std::string around;
  RegistryValue view64;  // the key as a 64-bit program sees it
  RegistryValue wow;     // the key under Software\Wow6432Node
};

// The folder the registry names, as the terminal shows it (UTF-8).
std::string ShownFolder(const PrefixGame& g);

// "PREFIX (ORIGIN): FOLDER", the folder as the terminal shows it.
std::string PrefixLine(const PrefixGame& g);

// Why the prefix gives no game folder (the lookup, the value, or the folder
// it names), or "" when it gives one that holds the game.
std::string WhyPrefixGivesNoGame(const PrefixGame& g, const GameQuestion& question);

struct PrefixChoice {
  PrefixGame game;                 // the prefix the command uses
  std::vector<PrefixGame> others;  // the other prefixes that hold the game
  // Not empty: several prefixes hold the game and none was named; the
  // command must be told which.
  std::vector<PrefixGame> several;
  // The game is nowhere, and another prefix's registry names a folder that
  // holds it no longer: the best clue where it went.
  std::optional<PrefixGame> moved;
};

// The choice: a prefix `named` by --wine-prefix or $WINEPREFIX is used as it
// is, the others looked at only to say where the game is when it is not
// there. Without one: ~/.wine when it holds the game, else the one prefix
// that does; when none does, the prefix whose registry names a folder (the
// game was moved or uninstalled), else one whose registry has the key, else
// ~/.wine. `all` is every prefix there is, in the order they are told
// ($WINEPREFIX, ~/.wine, the launchers'), each once; `homeWine` is ~/.wine
// inspected even when it is no prefix.
PrefixChoice ChoosePrefix(std::optional<PrefixGame> named, PrefixGame homeWine, std::vector<PrefixGame> all);

// Why the chosen prefix gives no game and what to do, in one line.
std::string PrefixChoiceWhy(const PrefixChoice& choice, const GameQuestion& question, const std::string& listCommand);

// --- looking at the prefixes (POSIX)

// Reads the prefix's registry and looks at the folder it names. `codePage`
// 0: the prefix's own.
PrefixGame InspectPrefix(const std::string& prefix, PrefixOrigin kind, const std::string& origin, int codePage,
                         const GameQuestion& question);

// The Wine prefix a host folder lies in: the nearest folder above it with a
// system.reg; "" when none.
std::string PrefixAround(const std::string& folder);

// The code page of the prefix's Windows (its system.reg's), or kDefaultCodePage.
int PrefixCodePage(const std::string& prefix);

// Where to look: the home the launchers' prefixes are under, $WINEPREFIX
// ("" when unset), --wine-prefix ("" when not given), --codepage (0: each
// prefix's own).
struct PrefixSearch {
  std::string home;
  std::string environment;
  std::string option;
  int codePage = 0;
};

// Every prefix there is, inspected ($WINEPREFIX, ~/.wine, the launchers').
std::vector<PrefixGame> InspectAllPrefixes(const PrefixSearch& search, const GameQuestion& question);

// Inspects what is needed and chooses (ChoosePrefix).
PrefixChoice FindGamePrefix(const PrefixSearch& search, const GameQuestion& question);

}  // namespace zorbin
