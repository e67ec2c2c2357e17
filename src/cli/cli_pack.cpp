/*
 * Registers nothing: the application is left as it was.
 */
#include "cli/commands.h"

namespace zorbin::cli {
void AddPackCommands(CLI::App&) {}
}  // namespace zorbin::cli
