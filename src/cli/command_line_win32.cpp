#include <windows.h>
#include <shellapi.h>

#include "cli/command_line.h"
#include "platform/wide_path_win32.h"

namespace zorbin::cli {

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(count));
  // Every word, path or not, in the form of a system path: ANSI where the code
  // page holds it, a marked name where it does not.
  for (int i = 0; i < count; ++i) words.push_back(HostPathOfWide(wide[i]));
  LocalFree(wide);
  return words;
}

}  // namespace zorbin::cli
