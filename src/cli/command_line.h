// The words of the command line, as narrow system text. On Windows they are
// read wide (CommandLineToArgvW), not as the C runtime's argv, which has them
// in the ANSI code page and a "?" for every letter it lacks: a path such as
// C:\Users\me\Папка 한\files.data on a Western system reaches the file layer
// whole (wide_path_win32.h says how). On POSIX, argv as it is.
#pragma once

#include <string>
#include <vector>

namespace zorbin::cli {

std::vector<std::string> CommandLineWords(int argc, char** argv);

}  // namespace zorbin::cli
