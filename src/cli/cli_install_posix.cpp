// The player's commands on Linux: the game's registry value is read from a Wine
// prefix's system.reg, and `where` shows where the game folder lives on disk.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/install_host.h"
#include "install/game_location.h"
#include "platform/host_path.h"
#include "platform/registry.h"

namespace zorbin::cli {

namespace {

// Where the prefix in use comes from, for messages.
std::string PrefixOrigin(const GameOptions& options) {
  if (!options.winePrefix.empty()) return "--wine-prefix";
  const char* env = std::getenv("WINEPREFIX");
  return (env != nullptr && *env != '\0') ? "$WINEPREFIX" : "~/.wine";
}

}  // namespace

const char* const kProgramName = "zorbin";
const char kFolderSeparator = '/';
const char* const kInstallLookupHelp =
    "The game folder is --game DIR, or else the one the game's setup stored in the\n"
    "registry of a Wine prefix (HKLM\\SOFTWARE\\EA SPORTS\\FIFA 2005, \"Install Dir\").\n";
const char* const kWhereSummary =
    "Show the game folder found in the Wine prefix's registry, or why none";
const char* const kWhereHelp =
    "Shows the game folder that `zorbin install` would use without --game: the\n"
    "registry value it comes from (in the Wine prefix's system.reg; a 64-bit prefix\n"
    "keeps it under Software\\Wow6432Node), the host folder it resolves to and\n"
    "whether that exists, or why no game folder was found.\n";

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

std::string RegistryGameFolder(const GameOptions& options) {
  SetWinePrefix(options.winePrefix);
  return LookUpGameFolder();
}

std::string RegistrySource() { return "registry, Wine prefix " + WinePrefix(); }

std::string MissingKeyReason() {
  const std::string prefix = WinePrefix();
  const std::string regFile = prefix + "/system.reg";
  std::error_code ec;
  if (!std::filesystem::exists(regFile, ec))
    return "there is no " + regFile + " (is " + prefix + " a Wine prefix?)";
  return "the key is missing";
}

void Where(const GameOptions& options) {
  SetWinePrefix(options.winePrefix);
  const std::string prefix = WinePrefix();
  std::printf("wine prefix: %s (%s)\n", prefix.c_str(), PrefixOrigin(options).c_str());
  RegistryValue value = ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize);
  std::printf("registry: %s \"%s\"\n", value.source.c_str(), kGameValueName);
  const std::string reason = NotFoundReason(value);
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

// Linux has no administrator console to suggest; the system's own words say it.
bool CheckGameFolderWritable(const std::string&, InstallUi&) { return true; }
void HintAfterFailedInstall(const std::string&, const GameOptions&) {}
std::string FailureHint(const std::exception&) { return {}; }

}  // namespace zorbin::cli
