// CLI11's checks of a file or folder argument. On Windows they ask zorbin's
// file layer: a word of the command line may name a folder the ANSI code page
// cannot hold (command_line.h), which only the file layer opens. The texts are
// CLI11's own.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "platform/host_path.h"

namespace zorbin::cli {

#ifdef _WIN32
inline CLI::Validator ExistingFile() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        const HostContext host{};
        if (!PathExists(path, host)) return "File does not exist: " + path;
        if (FolderExists(path, host)) return "File is actually a directory: " + path;
        return {};
      },
      "FILE");
}

inline CLI::Validator ExistingFolder() {
  return CLI::Validator(
      [](std::string& path) -> std::string {
        const HostContext host{};
        if (!PathExists(path, host)) return "Directory does not exist: " + path;
        if (!FolderExists(path, host)) return "Directory is actually a file: " + path;
        return {};
      },
      "DIR");
}
#else
// POSIX paths are the host's as typed: CLI11's checks as they are.
inline CLI::Validator ExistingFile() { return CLI::ExistingFile; }
inline CLI::Validator ExistingFolder() { return CLI::ExistingDirectory; }
#endif

}  // namespace zorbin::cli
