// install, verify, where: the player's commands.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_ui.h"
#include "install/game_location.h"
#include "install/history.h"
#include "install/install_run.h"
#include "install/verify.h"
#include "platform/host_path.h"
#include "platform/registry.h"

namespace zorbin::cli {
namespace {

constexpr const char* kPack = "files.data";

struct GameOptions {
  std::string game;
  std::string winePrefix;
};

void AddGameOptions(CLI::App& cmd, GameOptions& options, bool withGame) {
  CLI::Option* prefix =
      cmd.add_option("--wine-prefix", options.winePrefix,
                     "Wine prefix whose system.reg holds the game's registry key "
                     "(default: $WINEPREFIX, else ~/.wine)")
          ->type_name("DIR")
          ->check(CLI::ExistingDirectory.description(""));
  if (withGame) {
    cmd.add_option("--game", options.game,
                   "the game folder (the one holding data/); skips the registry lookup")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory.description(""))
        ->excludes(prefix);
  }
}

// Where the prefix in use comes from, for messages.
std::string PrefixOrigin(const GameOptions& options) {
  if (!options.winePrefix.empty()) return "--wine-prefix";
  const char* env = std::getenv("WINEPREFIX");
  return (env != nullptr && *env != '\0') ? "$WINEPREFIX" : "~/.wine";
}

// gameFolder as the install run wants it: empty, or ending in a separator.
std::string GameFolder(const GameOptions& options) {
  if (!options.game.empty()) {
    std::string folder = options.game;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
  }
  SetWinePrefix(options.winePrefix);
  return LookUpGameFolder();
}

std::string Title(const CLI::App& cmd) {
  const CLI::App* root = &cmd;
  while (root->get_parent() != nullptr) root = root->get_parent();
  return ProgramTitle(root->get_name());
}

[[noreturn]] void Refuse(const std::string& text) {
  std::fprintf(stderr, "zorbin: %s\n", text.c_str());
  throw CLI::RuntimeError(1);
}

// Every command that works on the game's files first finishes what a run cut
// off left, and says so in one line.
void FinishInterruptedRun(const std::string& folder) {
  try {
    if (auto note = FinishInterrupted(folder)) std::printf("note: %s\n", note->c_str());
    std::fflush(stdout);
  } catch (const Error& e) {
    Refuse(e.what());
  }
}

// The newest install that the history holds in good order, if any.
const FoundEntry* NewestDone(const std::vector<FoundEntry>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->entry && it->damage.empty() && it->entry->state == HistoryState::kDone) return &*it;
    if (it->entry && it->damage.empty()) continue;
    return nullptr;
  }
  return nullptr;
}

void Install(const CLI::App& cmd, const GameOptions& options, bool again) {
  TerminalUi ui(Title(cmd), ::isatty(STDERR_FILENO) == 1);
  InstallRecordList installRecords;
  const std::string folder = GameFolder(options);
  if (!again && !folder.empty() && PathExists(kPack)) {
    try {
      const std::vector<FoundEntry> history = ReadHistory(folder);
      const FoundEntry* newest = NewestDone(history);
      if (newest != nullptr && newest->entry->pack == IdOfFile(kPack))
        Refuse(std::string("this pack (") + kPack + ", " + newest->entry->pack.Short() +
               ") is already the newest install in " + folder + " (" + newest->entry->time +
               "); installing it again adds its new entries a second time. Use --again to do so, "
               "or `zorbin undo` first.");
    } catch (const Error&) {
      // The run itself says what is wrong with the history or the pack.
    }
  }
  InstallOutcome outcome = RunInstall(folder, installRecords, ui, kPack);
  if (!outcome.complete) throw CLI::RuntimeError(1);
}

void Verify(const GameOptions& options) {
  const std::string folder = GameFolder(options);
  if (!folder.empty()) FinishInterruptedRun(folder);
  VerifyReport report = VerifyInstall(folder, kPack);
  std::printf("pack: %s (%zu records)\n", kPack, report.records);
  if (!folder.empty())
    std::printf("game folder: %s (%s)\n", folder.c_str(),
                options.game.empty() ? ("registry, Wine prefix " + WinePrefix()).c_str()
                                     : "--game");
  for (const std::string& p : report.problems) std::printf("problem: %s\n", p.c_str());
  for (const std::string& f : report.leftovers)
    std::printf("note: leftover temp file of an interrupted write (harmless): %s\n", f.c_str());
  if (report.ok()) {
    std::printf("ok: an install would succeed\n");
    return;
  }
  std::printf("%zu problem%s: an install would not succeed\n", report.problems.size(),
              report.problems.size() == 1 ? "" : "s");
  std::fflush(stdout);
  throw CLI::RuntimeError(1);
}

std::string FolderOrFail(const GameOptions& options) {
  const std::string folder = GameFolder(options);
  if (folder.empty()) Refuse("the game was not found (give --game DIR or --wine-prefix DIR)");
  return folder;
}

void Undo(const GameOptions& options) {
  const std::string folder = FolderOrFail(options);
  FinishInterruptedRun(folder);
  try {
    std::printf("%s\n", UndoNewest(folder).c_str());
  } catch (const Error& e) {
    Refuse(e.what());
  }
}

void History(const GameOptions& options) {
  const std::string folder = FolderOrFail(options);
  try {
    if (auto note = FinishInterrupted(folder)) std::printf("note: %s\n", note->c_str());
  } catch (const Error& e) {
    // The listing goes on: it shows the damaged entry.
    std::printf("note: %s\n", e.what());
  }
  std::vector<FoundEntry> history;
  try {
    history = ReadHistory(folder);
  } catch (const Error& e) {
    Refuse(e.what());
  }
  if (history.empty()) {
    std::printf("no installs in the history of %s\n", folder.c_str());
    return;
  }
  for (size_t i = history.size(); i-- > 0;) {
    const FoundEntry& f = history[i];
    const std::string why = WhyNotUndoable(folder, f, i + 1 == history.size());
    if (!f.entry) {
      std::printf("#%d  DAMAGED: %s\n", f.number, f.damage.c_str());
      continue;
    }
    const HistoryEntry& e = *f.entry;
    std::printf("#%d  %s  %s (%s)  %d added, %d replaced, %d loose file%s%s\n", f.number, e.time.c_str(),
                e.packName.c_str(), e.pack.Short().c_str(), e.added, e.replaced, e.loose,
                e.loose == 1 ? "" : "s", f.damage.empty() ? "" : "  DAMAGED");
    std::string archives;
    for (const HistoryFile& file : e.files) {
      if (file.kind == PlannedFileKind::kArchive) archives += (archives.empty() ? "" : ", ") + file.relative;
    }
    std::printf("    archives: %s\n", archives.empty() ? "none" : archives.c_str());
    std::printf("    undo now: %s\n", why.empty() ? "yes" : ("no, " + why).c_str());
  }
}

// Why a registry value gives no game folder, or "" when it gives one.
std::string NotFoundReason(const RegistryValue& value, const std::string& prefix) {
  const std::string regFile = prefix + "/system.reg";
  switch (value.status) {
    case RegistryStatus::kNoKey: {
      std::error_code ec;
      if (!std::filesystem::exists(regFile, ec))
        return "there is no " + regFile + " (is " + prefix + " a Wine prefix?)";
      return "the key is missing";
    }
    case RegistryStatus::kNoValue:
      return std::string("the key has no value \"") + kGameValueName + "\"";
    case RegistryStatus::kTooLong:
      return "the value is longer than " + std::to_string(kGameValueBufferSize - 1) +
             " characters";
    case RegistryStatus::kFound:
      break;
  }
  if (value.type != 1 && value.type != 2)
    return "the value is of type " + std::to_string(value.type) +
           ", not a string (REG_SZ or REG_EXPAND_SZ)";
  if (value.bytes.size() > kGameValueBufferSize)
    return "the value is longer than " + std::to_string(kGameValueBufferSize - 1) +
           " characters";
  if (!value.bytes.empty() && value.bytes.back() != 0)
    return "the value is stored without a final zero byte";
  if (GameFolderFromValue(value).empty()) return "the value is empty";
  return {};
}

void Where(const GameOptions& options) {
  SetWinePrefix(options.winePrefix);
  const std::string prefix = WinePrefix();
  std::printf("wine prefix: %s (%s)\n", prefix.c_str(), PrefixOrigin(options).c_str());
  RegistryValue value = ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize);
  std::printf("registry: %s \"%s\"\n", value.source.c_str(), kGameValueName);
  const std::string reason = NotFoundReason(value, prefix);
  if (!reason.empty()) {
    std::printf("game folder: not found: %s\n", reason.c_str());
    std::fflush(stdout);
    throw CLI::RuntimeError(1);
  }
  const std::string folder = GameFolderFromValue(value);
  std::printf("game folder: %s (%s)\n", folder.c_str(), value.type == 2 ? "REG_EXPAND_SZ, not expanded" : "REG_SZ");
  const bool exists = FolderExists(folder);
  std::printf("host folder: %s (%s)\n", HostPath(folder).c_str(),
              exists ? "exists" : "does not exist");
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(HostPath(folder), ec);
  if (exists && !ec && real.string() != HostPath(folder))
    std::printf("which is:    %s\n", real.string().c_str());
  if (!exists) {
    std::fflush(stdout);
    throw CLI::RuntimeError(1);
  }
}

}  // namespace

void AddInstallCommands(CLI::App& app) {
  // CLI11 keeps pointers into these for the whole parse.
  static GameOptions installOptions, verifyOptions, whereOptions, undoOptions, historyOptions;
  static bool again = false;

  CLI::App* install = app.add_subcommand(
      "install", "Install the kit pack files.data from the current folder into the game");
  install->footer(
      "The game folder is --game DIR, or else the one the game's setup stored in the\n"
      "registry of a Wine prefix (HKLM\\SOFTWARE\\EA SPORTS\\FIFA 2005, \"Install Dir\").\n"
      "Message boxes are printed as a [caption] line followed by their text (on\n"
      "standard error for failures the program words itself); a progress bar is\n"
      "drawn on standard error when it is a terminal.\n"
      "Exit status: 0 after \"Setup complete\", 1 after any other message, 2 for a\n"
      "usage error.");
  AddGameOptions(*install, installOptions, true);
  install->add_flag("--again", again,
                    "install the pack even when it is already the newest install (its adds "
                    "are made a second time)");
  install->callback([install] { Install(*install, installOptions, again); });

  CLI::App* verify = app.add_subcommand(
      "verify", "Check, writing nothing, whether `zorbin install` would succeed here");
  verify->footer(
      "Checks that the game is found, files.data in the current folder opens and\n"
      "has install.exec, no record writes outside the game folder, every file a\n"
      "record names is in the pack, every loose file's folder exists, every archive\n"
      "a record changes opens and holds the entries to replace, and every\n"
      "data\\zdata_NN.big opens for the file table rebuild. Every problem is\n"
      "listed, not only the first; leftover temp files of an interrupted write are\n"
      "listed too (they are harmless).\n"
      "Exit status: 0 when an install would succeed, 1 otherwise, 2 for a usage error.");
  AddGameOptions(*verify, verifyOptions, true);
  verify->callback([] { Verify(verifyOptions); });

  CLI::App* undo = app.add_subcommand("undo", "Take back the newest install in the game's history");
  undo->footer(
      "Every file that install wrote becomes byte for byte what it was before (files it\n"
      "created are removed). First checks that each is still exactly as the install left\n"
      "it; if another program changed one, names it and writes nothing. Run again to\n"
      "take back the install before.\n"
      "Exit status: 0 when undone, 1 otherwise, 2 for a usage error.");
  AddGameOptions(*undo, undoOptions, true);
  undo->callback([] { Undo(undoOptions); });

  CLI::App* history = app.add_subcommand("history", "List the installs in the game's history, newest first");
  history->footer(
      "For each: when, the pack's file name and a short content hash, the entries\n"
      "added and replaced and loose files written, the archives touched, and whether it\n"
      "can be undone now (or why not). Damaged entries are listed and marked.");
  AddGameOptions(*history, historyOptions, true);
  history->callback([] { History(historyOptions); });

  CLI::App* where = app.add_subcommand(
      "where", "Show the game folder found in the Wine prefix's registry, or why none");
  where->footer(
      "Shows the game folder that `zorbin install` would use without --game: the\n"
      "registry value it comes from (in the Wine prefix's system.reg; a 64-bit prefix\n"
      "keeps it under Software\\Wow6432Node), the host folder it resolves to and\n"
      "whether that exists, or why no game folder was found.\n"
      "Exit status: 0 when the folder was found and exists, 1 otherwise, 2 for a\n"
      "usage error.");
  AddGameOptions(*where, whereOptions, false);
  where->callback([] { Where(whereOptions); });
}

}  // namespace zorbin::cli
