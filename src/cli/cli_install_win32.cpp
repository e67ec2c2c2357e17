// The player's commands on Windows: the game's registry value is read from the
// registry itself, as zorbin.exe reads it. The program runs with the rights of
// its console (its manifest says asInvoker, which also turns off UAC's
// VirtualStore redirection), so a game under Program Files needs an
// administrator console; the failures that mean this say so.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/game_options.h"
#include "cli/install_host.h"
#include "cli/path_checks.h"
#include "plan/game_location.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/error_advice.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "platform/registry.h"
#include "platform/wine_locale.h"
#include "platform/wide_path_win32.h"

namespace zorbin::cli {
namespace {

// Windows paths are the host's own: the one context there is, the default,
// which the system ignores.
const HostContext kWindowsHost{};

// The game's key exists but this account may only read it: the lookup asks for
// read and write access, as the game's own tools do, and so finds nothing.
bool KeyReadableOnly() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKeyPath, 0, KEY_READ | KEY_WRITE, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return KindOfSystemError(static_cast<int>(rc)) == ErrorKind::kAccessDenied;
}

// Opens the existing file or folder `path` the way a write would (a folder:
// for adding a file) and reports whether access is denied. Nothing is
// written: a file is not truncated, and no file is made in a folder.
bool WriteDenied(const std::string& path, const HostContext& host, bool folder) {
  HANDLE h = CreateFileW(WidePath(HostPath(path, host)).c_str(), folder ? FILE_ADD_FILE : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return KindOfSystemError(static_cast<int>(GetLastError())) == ErrorKind::kAccessDenied;
}

}  // namespace

const char* const kProgramName = "zorbin-cli";
const char* const kInstallLookupHelp =
    "The game folder is --game DIR, or else the one the game's setup stored in the\n"
    "registry (HKLM\\SOFTWARE\\EA SPORTS\\FIFA 2005, \"Install Dir\"). A game under\n"
    "Program Files needs a console run as administrator: the registry key and the\n"
    "game's files can be changed only from there.\n";
namespace {
const char* const kWhereSummary = "Show the game folder found in the registry, or why none";
const char* const kWhereHelp =
    "Shows the game folder that `zorbin-cli install` would use without --game: the\n"
    "registry value it comes from (a 32-bit program, it sees the key that 64-bit\n"
    "Windows keeps under Software\\Wow6432Node), whether that folder exists, or why\n"
    "no game folder was found.\n"
    "Exit status: 0 when the folder was found and exists, 1 otherwise, 2 for a\n"
    "usage error.";

// Why the lookup finds no game for a key that exists but opens only for
// reading from this console (the lookup asks for writing too), or "".
std::string ReadOnlyKeyReason() {
  return KeyReadableOnly() ? "the key opens only for reading from this console: " + AdministratorAdvice() : "";
}

void Where() {
  RegistryValue value =
      ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize, kWindowsHost);
  std::printf("registry: %s \"%s\"\n", value.source.c_str(), kGameValueName);
  std::string reason = WhyValueGivesNoFolder(value);
  if (value.status == RegistryStatus::kNoKey) {
    if (std::string readOnly = ReadOnlyKeyReason(); !readOnly.empty()) reason = std::move(readOnly);
  }
  if (!reason.empty()) {
    std::printf("game folder: not found: %s\n", reason.c_str());
    std::fflush(stdout);
    throw CLI::RuntimeError(1);
  }
  const std::string folder = GameFolderFromValue(value);
  const bool exists = FolderExists(folder, kWindowsHost);
  const std::string notTheGame = WhyFolderIsNoGame(folder, kWindowsHost);
  std::printf("game folder: %s (%s, %s)\n", folder.c_str(),
              value.type == 2 ? "REG_EXPAND_SZ, not expanded" : "REG_SZ",
              !exists               ? "does not exist"
              : notTheGame.empty() ? "exists"
                                   : "exists, but holds no data\\zdata_NN.big");
  if (!notTheGame.empty()) {
    std::printf("%s\n", notTheGame.c_str());
    std::fflush(stdout);
    throw CLI::RuntimeError(1);
  }
}

}  // namespace

void AddGameOptions(CLI::App& cmd, GameOptions& options, bool withGame) {
  if (withGame) {
    cmd.add_option("--game", options.game,
                   "the game folder (the one holding data\\); skips the registry lookup")
        ->type_name("DIR")
        ->check(ExistingFolder().description(""));
    cmd.add_flag("--force", options.force,
                 "with --game: go on even when its data folder holds no zdata_NN.big");
  }
}

GameChoice ChooseGame(const GameOptions& options, std::FILE* out) {
  GameChoice choice;
  if (options.game.empty()) {
    choice.origin = "registry";
    // The Windows program's lookup, with what only a console can be told.
    std::string reason;
    const std::string folder = LookUpGameFolder(choice.host, &reason);
    if (folder.empty()) {
      if (std::string readOnly = ReadOnlyKeyReason(); !readOnly.empty()) reason = std::move(readOnly);
      // A folder without the game's archives is no game: nothing may be created in it.
      choice.notFound = reason + " (`zorbin-cli where` shows the lookup)";
      return choice;
    }
    choice.folder = folder;
    choice.host = WithGameRoot(folder, choice.host);
    std::fprintf(out, "game found in the registry: %s\n", folder.c_str());
    std::fflush(out);
    return choice;
  }
  choice.folder = options.game;
  if (choice.folder.back() != '/' && choice.folder.back() != '\\') choice.folder += '\\';
  choice.origin = "--game";
  // Every file of the game reached from its folder (platform/game_root.h).
  choice.host = WithGameRoot(choice.folder, choice.host);
  if (!HoldsGameArchives(options.game))
    choice.notTheGame = "the folder " + options.game +
                        " has no data\\zdata_NN.big: not the game folder? (--force goes on anyway)";
  return choice;
}

// Names are already in the system's code page: the console output turns them
// into what the console shows.
std::string NarrowHostPath(const std::string& host, const HostContext&, const char*) { return host; }
std::string PackHostPath(const std::string& host, const HostContext&) { return host; }
std::string Shown(const GameText& narrow, const HostContext&) { return narrow.bytes(); }

void AddWhereCommand(CLI::App& app) {
  CLI::App* where = app.add_subcommand("where", kWhereSummary);
  where->footer(kWhereHelp);
  where->callback([] { Where(); });
}

std::string GameFolderWriteProblem(const std::string& gameFolder, const HostContext& host) {
  if (gameFolder.empty()) return {};  // the run itself says that the game is not found
  const std::string data = gameFolder + "data\\";
  // Every install rewrites the file table and writes new files beside it.
  std::string denied;
  if (PathExists(data + "fifa.fat", host) && WriteDenied(data + "fifa.fat", host, false)) {
    denied = data + "fifa.fat";
  } else if (FolderExists(data, host) && WriteDenied(data, host, true)) {
    denied = data;
  }
  if (denied.empty()) return {};
  return "Cannot write to the game folder: " + denied + ": " + AdministratorAdvice();
}

bool CheckGameFolderWritable(const std::string& gameFolder, const HostContext& host, InstallUi& ui) {
  const std::string problem = GameFolderWriteProblem(gameFolder, host);
  if (problem.empty()) return true;
  ui.ShowMessage(problem, std::nullopt, MessageIcon::kStop);
  return false;
}

void HintAfterFailedInstall(const std::string& gameFolder, const HostContext&, const GameOptions& options) {
  if (gameFolder.empty() && options.game.empty() && KeyReadableOnly()) {
    std::fprintf(stderr, "%s: the game's registry key opens only for reading: %s\n", kProgramName,
                 AdministratorAdvice().c_str());
  }
}

std::string FailureHint(const std::exception& e) {
  ErrorKind kind = ErrorKind::kOther;
  if (const auto* error = dynamic_cast<const Error*>(&e)) {
    kind = error->kind();
    // A name beyond ASCII under Wine in a locale that is not UTF-8.
    const std::string& path = error->path();
    if (!WineLocaleAdvice().empty() && error->cause() != WineLocaleAdvice() &&
        std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return WineLocaleAdvice();
  }
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
    kind = KindOfErrorCode(fs->code());
  return kind == ErrorKind::kAccessDenied ? AdministratorAdvice() : std::string();
}

}  // namespace zorbin::cli
