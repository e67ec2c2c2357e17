#include <unistd.h>

#include "platform/console.h"

namespace zorbin {

// A terminal takes UTF-8 or whatever its locale says; bytes go through as they are.
ConsoleOutput::ConsoleOutput() = default;
ConsoleOutput::~ConsoleOutput() = default;

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace zorbin
