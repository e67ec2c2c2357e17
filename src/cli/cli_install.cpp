// install, verify, where: the player's commands.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/game_options.h"
#include "cli/install_host.h"
#include "cli/terminal_ui.h"
#include "install/game_location.h"
#include "install/install_run.h"
#include "install/verify.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/host_path.h"
#include "platform/registry.h"

namespace zorbin::cli {
namespace {

// A pack named on the command line, else files.data in the current folder.
struct PackOption {
  std::string pack = "files.data";
};

void AddPackOption(CLI::App& cmd, PackOption& options) {
  cmd.add_option("PACK", options.pack, "the kit pack (default: files.data in the current folder)")
      ->type_name("");
}

std::string Title(const CLI::App& cmd) {
  const CLI::App* root = &cmd;
  while (root->get_parent() != nullptr) root = root->get_parent();
  return ProgramTitle(root->get_name());
}

void Install(const CLI::App& cmd, const GameOptions& options, const PackOption& pack) {
  const GameChoice game = ChooseGame(options, stderr);
  if (!game.notTheGame.empty() && !options.force) {
    std::fprintf(stderr, "zorbin: %s\n", game.notTheGame.c_str());
    throw CLI::RuntimeError(1);
  }
  const std::string packPath = NarrowHostPath(pack.pack, "the pack's name");
  TerminalUi ui(Title(cmd), IsTerminal(stderr));
  if (!CheckGameFolderWritable(game.folder, ui)) throw CLI::RuntimeError(1);
  InstallRecordList installRecords;
  InstallOutcome outcome = RunInstall(game.folder, installRecords, ui, packPath);
  if (!outcome.complete) {
    HintAfterFailedInstall(game.folder, options);
    throw CLI::RuntimeError(1);
  }
  std::printf("%s\n", FormatSummary(outcome.summary).c_str());
}

void Verify(const GameOptions& options, const PackOption& pack) {
  const GameChoice game = ChooseGame(options, stdout);
  const std::string packPath = NarrowHostPath(pack.pack, "the pack's name");
  VerifyReport report = VerifyInstall(game.folder, packPath);
  if (!game.notTheGame.empty() && !options.force) report.problems.insert(report.problems.begin(), game.notTheGame);
  std::printf("pack: %s (%zu records)\n", pack.pack.c_str(), report.records);
  if (!game.folder.empty())
    std::printf("game folder: %s (%s)\n", Shown(game.folder).c_str(), game.origin.c_str());
  for (const std::string& p : report.problems) std::printf("problem: %s\n", Shown(p).c_str());
  for (const std::string& f : report.leftovers)
    std::printf("note: leftover temp file of an interrupted write (harmless): %s\n",
                Shown(f).c_str());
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

// data/zdata_NN.big, the names matched ignoring ASCII case as the game's Windows does.
bool HoldsGameArchives(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!EqualIgnoringAsciiCase(it->path().filename().string(), "data")) continue;
    std::error_code inner;
    for (fs::directory_iterator f(it->path(), inner); !inner && f != end; f.increment(inner)) {
      const std::string name = FoldAsciiCase(f->path().filename().string());
      if (name.size() == 12 && name.compare(0, 6, "zdata_") == 0 && name.compare(8, 4, ".big") == 0 &&
          name[6] >= '0' && name[6] <= '9' && name[7] >= '0' && name[7] <= '9')
        return true;
    }
  }
  return false;
}

void AddInstallCommands(CLI::App& app) {
  // CLI11 keeps pointers into these for the whole parse.
  static GameOptions installOptions, verifyOptions;
  static PackOption installPack, verifyPack;

  CLI::App* install = app.add_subcommand(
      "install", "Install a kit pack (files.data in the current folder by default) into the game");
  install->footer(std::string(kInstallLookupHelp) +
      "Message boxes are printed as a [caption] line followed by their text (on\n"
      "standard error for failures the program words itself); a progress bar is\n"
      "drawn on standard error when it is a terminal.\n"
      "Exit status: 0 after \"Setup complete\", 1 after any other message, 2 for a\n"
      "usage error.");
  AddGameOptions(*install, installOptions, true);
  AddPackOption(*install, installPack);
  install->callback([install] { Install(*install, installOptions, installPack); });

  CLI::App* verify = app.add_subcommand(
      "verify", std::string("Check, writing nothing, whether `") + kProgramName +
                    " install` would succeed here");
  verify->footer(
      "Finds the game and reads names as `zorbin install` does (see its --help).\n"
      "Checks that the game is found, the pack (PACK, default files.data in the\n"
      "current folder) opens and\n"
      "has install.exec, no record writes outside the game folder, every file a\n"
      "record names is in the pack, every loose file's folder exists, every archive\n"
      "a record changes opens and holds the entries to replace, and every\n"
      "data\\zdata_NN.big opens for the file table rebuild. Every problem is\n"
      "listed, not only the first; leftover temp files of an interrupted write are\n"
      "listed too (they are harmless).\n"
      "Exit status: 0 when an install would succeed, 1 otherwise, 2 for a usage error.");
  AddGameOptions(*verify, verifyOptions, true);
  AddPackOption(*verify, verifyPack);
  verify->callback([] { Verify(verifyOptions, verifyPack); });

  AddWhereCommand(app);
}

}  // namespace zorbin::cli
