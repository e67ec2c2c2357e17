// zorbin where: the game folder the Wine prefixes' registry gives, or why none.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/game_options.h"
#include "cli/game_options_posix.h"
#include "plan/game_location.h"
#include "wine/prefix_game.h"

namespace zorbin::cli {
namespace {

// Resolves symbolic links. The error_code form does not throw; a path that cannot be resolved,
// such as a missing folder, comes back as given.
std::string RealPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

// Prints the whole report even when the prefix does not hold the game, and only then fails with
// status 1. If several prefixes hold it and none is chosen, ChoosePrefixOrList throws before any
// of the report is printed.
void Where(const GameOptions& options) {
  const PrefixChoice chosen = ChoosePrefixOrList(options, stdout);
  const PrefixGame& g = chosen.game;
  const GameQuestion& question = GameInPrefixes();
  Announce(chosen, stdout);
  std::printf("wine prefix: %s (%s)\n", g.prefix.c_str(), g.origin.c_str());
  std::printf("code page: %d\n", g.codePage);
  std::printf("registry: %s \"%s\"\n", g.value.source.c_str(), kGameValueName);
  if (g.folder.empty()) {
    std::printf("game folder: not found: %s\n", WhyPrefixGivesNoGame(g, question).c_str());
  } else {
    // Registry type 2 is REG_EXPAND_SZ; any other type is labelled REG_SZ.
    std::printf("game folder: %s (%s)\n", ShownFolder(g).c_str(),
                g.value.type == 2 ? "REG_EXPAND_SZ, not expanded" : "REG_SZ");
    // `holds` is tested before `exists`, so the middle text is left for a folder that is there
    // without the archives.
    std::printf("host folder: %s (%s)\n", g.hostFolder.c_str(),
                g.holds    ? "exists"
                : g.exists ? "exists, but holds no data/zdata_NN.big"
                           : "does not exist");
    const std::string real = RealPath(g.hostFolder);
    // Shown only for a folder that holds the game and whose resolved path differs, for instance
    // through a symbolic link.
    if (g.holds && real != g.hostFolder) std::printf("which is:    %s\n", real.c_str());
    if (!g.holds) std::printf("%s\n", WhyPrefixGivesNoGame(g, question).c_str());
  }
  if (!g.holds) {
    // Only the first of the other prefixes is named, as a ready value for --wine-prefix.
    if (!chosen.others.empty()) {
      std::printf("the game is in the Wine prefix %s (give --wine-prefix %s)\n",
                  PrefixLine(chosen.others.front()).c_str(), chosen.others.front().prefix.c_str());
    } else {
      if (chosen.moved)
        std::printf("the Wine prefix %s (%s): %s\n", chosen.moved->prefix.c_str(), chosen.moved->origin.c_str(),
                    WhyPrefixGivesNoGame(*chosen.moved, question).c_str());
      // With a prefix of kind kOption nothing is said about the others.
      if (g.kind != PrefixOrigin::kOption)
        std::printf("no other Wine prefix holds the game either (`zorbin where --all` lists them)\n");
    }
    // Sends the report out before the exception ends the command.
    std::fflush(stdout);
    throw CLI::RuntimeError(1);
  }
}

// Chooses no prefix, so several that hold the game are no error here, unlike in Where. One is
// enough for status 0; none, or an empty list, gives 1.
void WhereAll(const GameOptions& options) {
  const std::vector<PrefixGame> all = InspectAllPrefixes(SearchOf(options), GameInPrefixes());
  size_t holding = 0;
  for (const PrefixGame& g : all) {
    std::printf("%s (%s, code page %d)\n", g.prefix.c_str(), g.origin.c_str(), g.codePage);
    if (g.folder.empty()) {
      std::printf("  game: no: %s\n", WhyPrefixGivesNoGame(g, GameInPrefixes()).c_str());
    } else {
      std::printf("  game: %s: %s -> %s\n",
                  g.holds    ? "yes"
                  : g.exists ? "no, the folder holds no data/zdata_NN.big"
                             : "no, the folder does not exist",
                  ShownFolder(g).c_str(), g.hostFolder.c_str());
      // Counted only in this branch: a prefix without a folder never adds to the total.
      if (g.holds) ++holding;
    }
  }
  // Exactly one gives "1 Wine prefix found"; 0 and 2 both take the plural.
  std::printf("%zu Wine prefix%s found, %zu with the game\n", all.size(), all.size() == 1 ? "" : "es", holding);
  std::fflush(stdout);
  if (holding == 0) throw CLI::RuntimeError(1);
}

}  // namespace

void AddWhereCommand(CLI::App& app) {
  // Static because CLI11 keeps references to these variables and writes to them during parsing,
  // after this function has returned. That is also why the callback needs no captures.
  static GameOptions options;
  static bool all = false;
  CLI::App* where = app.add_subcommand(
      "where", "Show the game folder found in the Wine prefixes' registry, or why none");
  where->footer(
      "Shows the game folder that `zorbin install` would use without --game: the\n"
      "Wine prefix (--wine-prefix, else $WINEPREFIX, else ~/.wine if it holds the\n"
      "game, else the one prefix of Lutris, Bottles, Steam (Proton), Heroic or\n"
      "PlayOnLinux that does), its code page, the registry value the folder comes\n"
      "from (in the prefix's system.reg; a 64-bit prefix keeps it under\n"
      "Software\\Wow6432Node), the host folder it resolves to and whether that\n"
      "exists, or why no game folder was found.\n"
      "--all lists every Wine prefix found, whether it holds the game and where.\n"
      "Exit status: 0 when the folder was found and exists (with --all: in some\n"
      "prefix), 1 otherwise, 2 for a usage error.");
  // Has to come before --all is added: excludes() looks up --wine-prefix by name and throws if
  // that option does not exist yet. Passing false leaves out --game and --force.
  AddGameOptions(*where, options, false);
  where->add_flag("--all", all, "list every Wine prefix found and whether it holds the game")
      ->excludes("--wine-prefix");
  where->callback([] {
    if (all) {
      WhereAll(options);
    } else {
      Where(options);
    }
  });
}

}  // namespace zorbin::cli
