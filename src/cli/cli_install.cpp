// install, verify, where: the player's commands. What differs between Linux
// and Windows (the registry, its options, `where`) is in cli_install_posix.cpp
// and cli_install_win32.cpp.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/install_host.h"
#include "cli/terminal_ui.h"
#include "install/game_location.h"
#include "install/install_run.h"
#include "install/verify.h"
#include "platform/console.h"
#include "platform/registry.h"

namespace zorbin::cli {

// Why a registry value gives no game folder, or "" when it gives one.
std::string NotFoundReason(const RegistryValue& value) {
  switch (value.status) {
    case RegistryStatus::kNoKey:
      return MissingKeyReason();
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

namespace {

constexpr const char* kPack = "files.data";

// gameFolder as the install run wants it: empty, or ending in a separator.
std::string GameFolder(const GameOptions& options) {
  if (!options.game.empty()) {
    std::string folder = options.game;
    if (folder.back() != '/' && folder.back() != '\\') folder += kFolderSeparator;
    return folder;
  }
  return RegistryGameFolder(options);
}

std::string Title(const CLI::App& cmd) {
  const CLI::App* root = &cmd;
  while (root->get_parent() != nullptr) root = root->get_parent();
  return ProgramTitle(root->get_name());
}

void Install(const CLI::App& cmd, const GameOptions& options) {
  TerminalUi ui(Title(cmd), IsTerminal(stderr));
  const std::string folder = GameFolder(options);
  if (!CheckGameFolderWritable(folder, ui)) throw CLI::RuntimeError(1);
  InstallRecordList installRecords;
  InstallOutcome outcome = RunInstall(folder, installRecords, ui, kPack);
  if (!outcome.complete) {
    HintAfterFailedInstall(folder, options);
    throw CLI::RuntimeError(1);
  }
}

void Verify(const GameOptions& options) {
  const std::string folder = GameFolder(options);
  VerifyReport report = VerifyInstall(folder, kPack);
  std::printf("pack: %s (%zu records)\n", kPack, report.records);
  if (!folder.empty())
    std::printf("game folder: %s (%s)\n", folder.c_str(),
                options.game.empty() ? RegistrySource().c_str() : "--game");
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

}  // namespace

void AddInstallCommands(CLI::App& app) {
  // CLI11 keeps pointers into these for the whole parse.
  static GameOptions installOptions, verifyOptions, whereOptions;

  CLI::App* install = app.add_subcommand(
      "install", "Install the kit pack files.data from the current folder into the game");
  install->footer(std::string(kInstallLookupHelp) +
      "Message boxes are printed as a [caption] line followed by their text (on\n"
      "standard error for failures the program words itself); a progress bar is\n"
      "drawn on standard error when it is a terminal.\n"
      "Exit status: 0 after \"Setup complete\", 1 after any other message, 2 for a\n"
      "usage error.");
  AddGameOptions(*install, installOptions, true);
  install->callback([install] { Install(*install, installOptions); });

  CLI::App* verify = app.add_subcommand(
      "verify", std::string("Check, writing nothing, whether `") + kProgramName +
                    " install` would succeed here");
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

  CLI::App* where = app.add_subcommand("where", kWhereSummary);
  where->footer(std::string(kWhereHelp) +
      "Exit status: 0 when the folder was found and exists, 1 otherwise, 2 for a\n"
      "usage error.");
  AddGameOptions(*where, whereOptions, false);
  where->callback([] { Where(whereOptions); });
}

}  // namespace zorbin::cli
