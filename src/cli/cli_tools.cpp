#include "cli/commands.h"

namespace zorbin::cli {
void AddToolCommands(CLI::App&) {}
}  // namespace zorbin::cli
