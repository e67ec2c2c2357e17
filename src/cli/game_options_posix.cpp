// Finding the game from Linux: the options, and the prefix the wine room
// chooses (wine/prefix_game.h) turned into the command's game and host
// context; the game's names in the prefix's code page.
#include <cstdlib>
#include <optional>
#include <vector>

#include "cli/game_options.h"
#include "cli/game_options_posix.h"
#include "cli/path_checks.h"
#include "plan/game_location.h"
#include "text/code_page.h"
#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "wine/prefix_game.h"

namespace zorbin::cli {

const GameQuestion& GameInPrefixes() {
  static const GameQuestion question{kGameKeyPath,         kGameValueName,     kGameValueBufferSize,
                                     GameFolderFromValue,  WhyFoundValueGivesNoFolder,
                                     HoldsGameArchives,    "data\\zdata_NN.big"};
  return question;
}

PrefixSearch SearchOf(const GameOptions& options) {
  const char* home = std::getenv("HOME");
  const char* env = std::getenv("WINEPREFIX");
  return {home != nullptr ? home : "", env != nullptr ? env : "", options.winePrefix, options.codePage};
}

PrefixChoice ChoosePrefixOrList(const GameOptions& options, std::FILE* out) {
  PrefixChoice choice = FindGamePrefix(SearchOf(options), GameInPrefixes());
  if (choice.several.empty()) return choice;
  std::fprintf(out, "%zu Wine prefixes hold the game:\n", choice.several.size());
  for (const PrefixGame& g : choice.several) std::fprintf(out, "  %s\n", PrefixLine(g).c_str());
  std::fprintf(out, "choose one with --wine-prefix DIR\n");
  std::fflush(out);
  throw CLI::RuntimeError(1);
}

void Announce(const PrefixChoice& c, std::FILE* out) {
  if (!c.game.holds) return;
  std::fprintf(out, "game found in the Wine prefix %s\n", PrefixLine(c.game).c_str());
  if (!c.others.empty()) {
    std::fprintf(out, "the game is also in %s:\n", c.others.size() == 1 ? "another Wine prefix" : "other Wine prefixes");
    for (const PrefixGame& g : c.others) std::fprintf(out, "  %s\n", PrefixLine(g).c_str());
    std::fprintf(out, "(--wine-prefix DIR chooses another)\n");
  }
  std::fflush(out);
}

void AddGameOptions(CLI::App& cmd, GameOptions& options, bool withGame) {
  CLI::Option* prefix =
      cmd.add_option("--wine-prefix", options.winePrefix,
                     "Wine prefix whose system.reg holds the game's registry key (default: "
                     "$WINEPREFIX, else ~/.wine if it holds the game, else the one prefix of "
                     "Lutris, Bottles, Steam (Proton), Heroic or PlayOnLinux that does)")
          ->type_name("DIR")
          ->check(ExistingFolder().description(""));
  cmd.add_option("--codepage", options.codePage,
                 "the Windows code page of the game's names (registry, install script, pack), "
                 "e.g. 1251 (default: the prefix's, from its system.reg; 1252 without one)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            int n = 0;
            try {
              n = std::stoi(text);
            } catch (const std::exception&) {
              return "not a number: " + text;
            }
            return CodePageKnown(n) ? std::string() : "unknown code page " + text;
          },
          ""));
  if (withGame) {
    cmd.add_option("--game", options.game,
                   "the game folder (the one holding data/); skips the registry lookup")
        ->type_name("DIR")
        ->check(ExistingFolder().description(""))
        ->excludes(prefix);
    cmd.add_flag("--force", options.force,
                 "with --game: go on even when its data folder holds no zdata_NN.big");
  }
}

namespace {

GameChoice PickGame(const GameOptions& options, std::FILE* out) {
  GameChoice choice;
  if (!options.game.empty()) {
    const std::string around = PrefixAround(options.game);
    choice.host = {"", options.codePage != 0 ? options.codePage
                       : !around.empty()     ? PrefixCodePage(around)
                                             : kDefaultCodePage};
    std::string folder = NarrowHostPath(options.game, choice.host, "the game folder");
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    choice.folder = folder;
    choice.origin = "--game";
    if (!HoldsGameArchives(options.game))
      choice.notTheGame = "the folder " + options.game +
                          " has no data/zdata_NN.big: not the game folder? (--force goes on anyway)";
    return choice;
  }
  const PrefixChoice chosen = ChoosePrefixOrList(options, out);
  const PrefixGame& g = chosen.game;
  // From here on every path of the command is one of this prefix.
  choice.host = g.host;
  Announce(chosen, out);
  // A folder without the game's archives is no game: nothing may be created in it.
  if (g.holds) {
    choice.folder = g.folder;
  } else {
    choice.notFound = PrefixChoiceWhy(chosen, GameInPrefixes(), "zorbin where --all");
  }
  choice.origin = "registry, Wine prefix " + g.prefix + " (" + g.origin + ")";
  return choice;
}

// The game is chosen: before anything in it is opened, root becomes the
// folder's owner, and the folder is opened once for every path inside it to
// be reached from (platform/game_root.h).
void TakeGame(GameChoice& choice) {
  // The prefix no longer depends on whose home the environment names.
  choice.host.winePrefix = WinePrefix(choice.host);
  try {
    const std::string note = DropToGameOwner(choice.folder, choice.host);
    if (!note.empty()) std::fprintf(stderr, "zorbin: note: %s\n", note.c_str());
  } catch (const Error& e) {
    std::fprintf(stderr, "zorbin: %s\n", Shown(GameText(e.what()), choice.host).c_str());
    throw CLI::RuntimeError(1);
  }
  try {
    choice.host = WithGameRoot(choice.folder, choice.host);
  } catch (const Error&) {
    // Not there, or not a folder: every command says so in its own words
    // when it looks for the game's files.
  }
}

}  // namespace

GameChoice ChooseGame(const GameOptions& options, std::FILE* out) {
  GameChoice choice = PickGame(options, out);
  if (!choice.folder.empty()) TakeGame(choice);
  return choice;
}

std::string NarrowHostPath(const std::string& host, const HostContext& context, const char* what) {
  const int codePage = context.codePage != 0 ? context.codePage : kDefaultCodePage;
  std::optional<GameText> narrow = CodePageFromUtf8(host, codePage);
  if (!narrow) {
    std::fprintf(stderr,
                 "zorbin: %s: %s has characters that code page %d does not have, so the "
                 "Windows program could not open it either (rename it, or see --codepage)\n",
                 host.c_str(), what, codePage);
    throw CLI::RuntimeError(1);
  }
  return narrow->bytes();
}

std::string PackHostPath(const std::string& host, const HostContext& context) {
  const int codePage = context.codePage != 0 ? context.codePage : kDefaultCodePage;
  if (std::optional<GameText> narrow = CodePageFromUtf8(host, codePage)) return narrow->bytes();
  // The folder as the host names it; the file's name, which messages and the
  // history show (all after the last separator), in the code page when it has one.
  const size_t slash = host.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (std::optional<GameText> name = CodePageFromUtf8(host.substr(slash + 1), codePage))
      return VerbatimHostPath(host.substr(0, slash), GameText("/") + *name);
  }
  return VerbatimHostPath(host);
}

std::string Shown(const GameText& game, const HostContext& context) {
  const std::string& narrow = game.bytes();
  const int codePage = context.codePage;
  auto display = [codePage](const std::string& text) {
    return codePage == 0 ? text : DisplayFromCodePage(GameText(text), codePage);
  };
  // A pack's path given as a host folder is shown as the host names it.
  if (!narrow.empty() && narrow[0] == kVerbatimHostMark) {
    const size_t end = narrow.find(kVerbatimHostMark, 1);
    if (end == std::string::npos) return narrow.substr(1);
    return narrow.substr(1, end - 1) + display(narrow.substr(end + 1));
  }
  std::string text = narrow;
  std::erase(text, kVerbatimHostMark);
  return display(text);
}

}  // namespace zorbin::cli
