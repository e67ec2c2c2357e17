#include "cli/commands.h"

namespace zorbin::cli {
void AddInstallCommands(CLI::App&) {}
}  // namespace zorbin::cli
