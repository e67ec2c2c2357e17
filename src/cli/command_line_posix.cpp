/*
 * Copies the argc words of argv unchanged, without the closing null pointer.
 */
#include "cli/command_line.h"

namespace zorbin::cli {

std::vector<std::string> CommandLineWords(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace zorbin::cli
