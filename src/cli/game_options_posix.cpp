// Finding the game from Linux: the Wine prefixes, their registry and their
// code page.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "cli/game_options.h"
#include "plan/game_location.h"
#include "text/ascii_case.h"
#include "text/code_page.h"
#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "platform/registry.h"
#include "wine/wine_prefixes.h"
#include "wine/wine_registry.h"

namespace zorbin::cli {
namespace {

namespace fs = std::filesystem;

std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The code page of the prefix's Windows, unless --codepage says otherwise.
int CodePageOf(const std::string& prefix, const GameOptions& options) {
  if (options.codePage != 0) return options.codePage;
  return FindWineCodePage(ReadText(prefix + "/system.reg"));
}

// What one prefix's registry says about the game.
struct PrefixGame {
  std::string prefix;
  std::string origin;  // "--wine-prefix", "$WINEPREFIX", "~/.wine", "Lutris (fifa)", ...
  int codePage = kDefaultCodePage;
  HostContext host;  // the prefix and its code page, for its paths
  RegistryValue value;
  std::string folder;   // narrow; empty when the registry gives none
  bool exists = false;  // the folder exists
  bool holds = false;   // ... and holds the game's archives (data/zdata_NN.big)
};

// `narrow`, text in `codePage`, as the terminal shows it (UTF-8).
std::string ShownIn(const std::string& narrow, int codePage) {
  return codePage == 0 ? narrow : DisplayFromCodePage(narrow, codePage);
}

// Reads the prefix; nothing else is set up for it.
PrefixGame Inspect(const std::string& prefix, const std::string& origin, const GameOptions& options) {
  PrefixGame g;
  g.prefix = prefix;
  g.origin = origin;
  g.codePage = CodePageOf(prefix, options);
  g.host = {prefix, g.codePage};
  g.value = ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize, g.host);
  g.folder = GameFolderFromValue(g.value);
  g.exists = !g.folder.empty() && FolderExists(g.folder, g.host);
  g.holds = g.exists && HoldsGameArchives(HostPath(g.folder, g.host));
  return g;
}

// The Wine prefix a host folder lies in, if any: the nearest folder above it
// with a system.reg.
std::string PrefixAround(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return {};
  for (; !p.empty(); p = p.parent_path()) {
    if (fs::is_regular_file(p / "system.reg", ec)) return p.string();
    if (p == p.root_path()) break;
  }
  return {};
}

// A folder given as a prefix that has no system.reg: often the game folder or
// drive_c of a prefix, named one level too deep.
std::string NotAPrefix(const std::string& folder) {
  std::string text = "there is no " + folder + "/system.reg";
  if (HoldsGameArchives(folder))
    return text + ": " + folder + " is the game folder, not a Wine prefix (give --game " + folder +
           ")";
  const std::string around = PrefixAround(folder);
  if (!around.empty())
    return text + ": " + folder + " is a folder inside the Wine prefix " + around +
           " (give --wine-prefix " + around + ")";
  return text + " (is " + folder + " a Wine prefix?)";
}

// The game's 32-bit setup writes its key where a 32-bit program reads it; a
// key written by a 64-bit program (or copied from another system) lands in the
// other view, where the game never looks.
std::string OtherView(const PrefixGame& g) {
  const std::string text = ReadText(g.prefix + "/system.reg");
  const int codePage = g.codePage;
  const RegistryValue wide = FindWineRegistryValue(text, kGameKeyPath, kGameValueName,
                                                   kGameValueBufferSize, codePage, false);
  if (wide.status == RegistryStatus::kFound || wide.status == RegistryStatus::kNoValue)
    return "; the prefix is 64-bit and the key is only in its 64-bit view, " + wide.source +
           ", which the 32-bit game does not read (run the game's setup again, or give --game DIR)";
  const RegistryValue wow = FindWineRegistryValue(
      text, std::string("Software\\Wow6432Node\\") + (kGameKeyPath + 9), kGameValueName,
      kGameValueBufferSize, codePage);
  if (wow.status == RegistryStatus::kFound || wow.status == RegistryStatus::kNoValue)
    return "; the prefix is 32-bit and the key is only under Software\\Wow6432Node, " + wow.source +
           ", where its programs do not look (run the game's setup again, or give --game DIR)";
  return {};
}

// Why a registry value gives no game folder, or "" when it gives one.
std::string NotFoundReason(const PrefixGame& g) {
  const RegistryValue& value = g.value;
  const std::string regFile = g.prefix + "/system.reg";
  switch (value.status) {
    case RegistryStatus::kNoKey: {
      std::error_code ec;
      if (!fs::exists(regFile, ec)) return NotAPrefix(g.prefix);
      return "the key is missing" + OtherView(g);
    }
    case RegistryStatus::kNoValue:
      return std::string("the key has no value \"") + kGameValueName + "\"";
    case RegistryStatus::kTooLong:
      return "the value is longer than " + std::to_string(kGameValueBufferSize - 1) +
             " characters in code page " + std::to_string(g.codePage);
    case RegistryStatus::kNotInCodePage:
      return "the value \"" + value.text + "\" has characters that code page " +
             std::to_string(g.codePage) +
             " (the prefix's Windows) does not have, so the game cannot open it either";
    case RegistryStatus::kFound:
      break;
  }
  if (std::string reason = FoundValueReason(value); !reason.empty()) return reason;
  if (!g.exists)
    return "the registry names " + ShownIn(g.folder, g.codePage) +
           ", which does not exist: was the game moved or uninstalled?";
  if (!g.holds)
    return "the registry names " + ShownIn(g.folder, g.codePage) +
           ", which holds no data\\zdata_NN.big: was the game moved or uninstalled?";
  return {};
}

std::optional<std::string> EnvPrefix() {
  const char* env = std::getenv("WINEPREFIX");
  if (env == nullptr || *env == '\0') return std::nullopt;
  return std::string(env);
}

std::string HomeWine() { return Home() + "/.wine"; }

// Every prefix there is: ~/.wine and $WINEPREFIX first, then the launchers'.
std::vector<FoundPrefix> AllPrefixes() {
  std::vector<FoundPrefix> all;
  std::vector<std::string> seen;
  auto add = [&](const std::string& path, const std::string& origin) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path) / "system.reg", ec)) return;
    const std::string real = fs::canonical(path, ec).string();
    if (ec) return;
    for (const std::string& s : seen)
      if (s == real) return;
    seen.push_back(real);
    all.push_back({path, origin});
  };
  if (std::optional<std::string> env = EnvPrefix()) add(*env, "$WINEPREFIX");
  add(HomeWine(), "~/.wine");
  for (const FoundPrefix& p : FindLauncherPrefixes(Home())) add(p.path, p.launcher);
  return all;
}

std::string PrefixLine(const PrefixGame& g) {
  return g.prefix + " (" + g.origin + "): " + ShownIn(g.folder, g.codePage);
}

std::string RealPath(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

// The prefix a command uses, and the other prefixes that hold the game too.
struct Chosen {
  PrefixGame game;
  std::vector<PrefixGame> others;
};

// Every prefix but `chosen` that holds the game, in the order AllPrefixes
// lists them.
std::vector<PrefixGame> OthersHolding(const PrefixGame& chosen, const GameOptions& options) {
  std::vector<PrefixGame> others;
  const std::string real = RealPath(chosen.prefix);
  for (const FoundPrefix& p : AllPrefixes()) {
    if (RealPath(p.path) == real) continue;
    PrefixGame g = Inspect(p.path, p.launcher, options);
    if (g.holds) others.push_back(std::move(g));
  }
  return others;
}

// Without --game, --wine-prefix or $WINEPREFIX: ~/.wine when it holds the
// game, else the one launcher prefix that does.
Chosen SearchPrefixes(const GameOptions& options, std::FILE* out) {
  PrefixGame homeWine = Inspect(HomeWine(), "~/.wine", options);
  if (homeWine.holds) {
    std::vector<PrefixGame> others = OthersHolding(homeWine, options);
    return {std::move(homeWine), std::move(others)};
  }
  std::vector<PrefixGame> holding;
  for (const FoundPrefix& p : FindLauncherPrefixes(Home())) {
    PrefixGame g = Inspect(p.path, p.launcher, options);
    if (g.holds) holding.push_back(std::move(g));
  }
  if (holding.size() == 1) {
    return {holding[0], {}};
  }
  if (holding.size() > 1) {
    std::fprintf(out, "%zu Wine prefixes hold the game:\n", holding.size());
    for (const PrefixGame& g : holding) std::fprintf(out, "  %s\n", PrefixLine(g).c_str());
    std::fprintf(out, "choose one with --wine-prefix DIR\n");
    std::fflush(out);
    throw CLI::RuntimeError(1);
  }
  // Nothing anywhere: ~/.wine, as the messages about it explain best.
  return {Inspect(HomeWine(), "~/.wine", options), {}};
}

// The prefix to use when no --game is given. A prefix named by --wine-prefix
// or $WINEPREFIX is used as it is; the others are looked at only to say where
// the game is when it is not there.
Chosen ChoosePrefix(const GameOptions& options, std::FILE* out) {
  std::optional<PrefixGame> named;
  if (!options.winePrefix.empty()) {
    named = Inspect(options.winePrefix, "--wine-prefix", options);
  } else if (std::optional<std::string> env = EnvPrefix()) {
    named = Inspect(*env, "$WINEPREFIX", options);
  }
  if (!named) return SearchPrefixes(options, out);
  std::vector<PrefixGame> others;
  if (!named->holds || named->origin != "--wine-prefix") others = OthersHolding(*named, options);
  return {std::move(*named), std::move(others)};
}

// The lines that say which game a command changes, and where else it is.
void Announce(const Chosen& c, std::FILE* out) {
  if (!c.game.holds) return;
  std::fprintf(out, "game found in the Wine prefix %s\n", PrefixLine(c.game).c_str());
  if (!c.others.empty()) {
    std::fprintf(out, "the game is also in %s:\n",
                 c.others.size() == 1 ? "another Wine prefix" : "other Wine prefixes");
    for (const PrefixGame& g : c.others) std::fprintf(out, "  %s\n", PrefixLine(g).c_str());
    std::fprintf(out, "(--wine-prefix DIR chooses another)\n");
  }
  std::fflush(out);
}

// Why the chosen prefix gives no game, and what to do: one line.
std::string NotFoundWhy(const Chosen& c) {
  const PrefixGame& g = c.game;
  std::string why = "the Wine prefix " + g.prefix + " (" + g.origin + "): " + NotFoundReason(g);
  if (c.others.empty()) {
    if (g.origin != "--wine-prefix") why += "; no other Wine prefix holds the game";
  } else {
    const PrefixGame& other = c.others.front();
    why += "; the game is in the Wine prefix " + PrefixLine(other) + " (give --wine-prefix " +
           other.prefix + ")";
  }
  return why + " (`zorbin where --all` lists every prefix)";
}

void Where(const GameOptions& options) {
  const Chosen chosen = ChoosePrefix(options, stdout);
  const PrefixGame& g = chosen.game;
  Announce(chosen, stdout);
  std::printf("wine prefix: %s (%s)\n", g.prefix.c_str(), g.origin.c_str());
  std::printf("code page: %d\n", g.codePage);
  std::printf("registry: %s \"%s\"\n", g.value.source.c_str(), kGameValueName);
  if (g.folder.empty()) {
    std::printf("game folder: not found: %s\n", NotFoundReason(g).c_str());
  } else {
    std::printf("game folder: %s (%s)\n", ShownIn(g.folder, g.codePage).c_str(),
                g.value.type == 2 ? "REG_EXPAND_SZ, not expanded" : "REG_SZ");
    const std::string host = HostPath(g.folder, g.host);
    std::printf("host folder: %s (%s)\n", host.c_str(),
                g.holds    ? "exists"
                : g.exists ? "exists, but holds no data/zdata_NN.big"
                           : "does not exist");
    const std::string real = RealPath(host);
    if (g.holds && real != host) std::printf("which is:    %s\n", real.c_str());
    if (!g.holds) std::printf("%s\n", NotFoundReason(g).c_str());
  }
  if (!g.holds) {
    if (!chosen.others.empty()) {
      std::printf("the game is in the Wine prefix %s (give --wine-prefix %s)\n",
                  PrefixLine(chosen.others.front()).c_str(), chosen.others.front().prefix.c_str());
    } else if (g.origin != "--wine-prefix") {
      std::printf("no other Wine prefix holds the game either (`zorbin where --all` lists them)\n");
    }
    std::fflush(stdout);
    throw CLI::RuntimeError(1);
  }
}

void WhereAll(const GameOptions& options) {
  const std::vector<FoundPrefix> all = AllPrefixes();
  size_t holding = 0;
  for (const FoundPrefix& p : all) {
    const PrefixGame g = Inspect(p.path, p.launcher, options);
    std::printf("%s (%s, code page %d)\n", g.prefix.c_str(), g.origin.c_str(), g.codePage);
    if (g.folder.empty()) {
      std::printf("  game: no: %s\n", NotFoundReason(g).c_str());
    } else {
      std::printf("  game: %s: %s -> %s\n",
                  g.holds    ? "yes"
                  : g.exists ? "no, the folder holds no data/zdata_NN.big"
                             : "no, the folder does not exist",
                  ShownIn(g.folder, g.codePage).c_str(), HostPath(g.folder, g.host).c_str());
      if (g.holds) ++holding;
    }
  }
  std::printf("%zu Wine prefix%s found, %zu with the game\n", all.size(),
              all.size() == 1 ? "" : "es", holding);
  std::fflush(stdout);
  if (holding == 0) throw CLI::RuntimeError(1);
}

}  // namespace

void AddGameOptions(CLI::App& cmd, GameOptions& options, bool withGame) {
  CLI::Option* prefix =
      cmd.add_option("--wine-prefix", options.winePrefix,
                     "Wine prefix whose system.reg holds the game's registry key (default: "
                     "$WINEPREFIX, else ~/.wine if it holds the game, else the one prefix of "
                     "Lutris, Bottles, Steam (Proton), Heroic or PlayOnLinux that does)")
          ->type_name("DIR")
          ->check(CLI::ExistingDirectory.description(""));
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
        ->check(CLI::ExistingDirectory.description(""))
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
                       : !around.empty()     ? CodePageOf(around, options)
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
  const Chosen chosen = ChoosePrefix(options, out);
  const PrefixGame& g = chosen.game;
  // From here on every path of the command is one of this prefix.
  choice.host = g.host;
  Announce(chosen, out);
  // A folder without the game's archives is no game: nothing may be created in it.
  if (g.holds) {
    choice.folder = g.folder;
  } else {
    choice.notFound = NotFoundWhy(chosen);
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
    std::fprintf(stderr, "zorbin: %s\n", Shown(e.what(), choice.host).c_str());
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
  std::optional<std::string> narrow = CodePageFromUtf8(host, codePage);
  if (!narrow) {
    std::fprintf(stderr,
                 "zorbin: %s: %s has characters that code page %d does not have, so the "
                 "Windows program could not open it either (rename it, or see --codepage)\n",
                 host.c_str(), what, codePage);
    throw CLI::RuntimeError(1);
  }
  return *narrow;
}

std::string PackHostPath(const std::string& host, const HostContext& context) {
  const int codePage = context.codePage != 0 ? context.codePage : kDefaultCodePage;
  if (std::optional<std::string> narrow = CodePageFromUtf8(host, codePage)) return *narrow;
  // The folder as the host names it; the file's name, which messages and the
  // history show (all after the last separator), in the code page when it has one.
  const size_t slash = host.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (std::optional<std::string> name = CodePageFromUtf8(host.substr(slash + 1), codePage))
      return VerbatimHostPath(host.substr(0, slash), "/" + *name);
  }
  return VerbatimHostPath(host);
}

std::string Shown(const std::string& narrow, const HostContext& context) {
  const int codePage = context.codePage;
  auto display = [codePage](const std::string& text) {
    return codePage == 0 ? text : DisplayFromCodePage(text, codePage);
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

void AddWhereCommand(CLI::App& app) {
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
