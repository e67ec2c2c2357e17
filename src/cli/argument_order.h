// The player's commands given in an order they do not take (the game folder
// where the pack goes, options before the command, a pack for undo): answered,
// before the command line is parsed, with the order that works, rather than
// with the parser's "The following argument was not expected".
#pragma once

namespace zorbin::cli {

// Prints the right order on standard error and returns true when argv is one
// of those; false leaves it to the parser.
bool ReportArgumentOrder(int argc, char** argv);

}  // namespace zorbin::cli
