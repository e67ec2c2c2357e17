// The subcommands of `zorbin`, each group in a file of its own.
#pragma once

#include <CLI/CLI.hpp>

namespace zorbin::cli {

// Every subcommand reports failure by throwing CLI::RuntimeError(exitCode) after
// printing its message; usage errors exit with 2.
void AddInstallCommands(CLI::App& app);  // install, verify, where (cli_install.cpp); undo, history,
                                         // forget (cli_history.cpp)
void AddPackCommands(CLI::App& app);     // pack create, pack show   (cli_pack.cpp)
void AddToolCommands(CLI::App& app);     // big, refpack, fat, fsh, key, preview (cli_tools.cpp)

}  // namespace zorbin::cli
