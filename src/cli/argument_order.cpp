#include "cli/argument_order.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/game_options.h"
#include "cli/install_host.h"

namespace zorbin::cli {
namespace {

namespace fs = std::filesystem;

bool IsCommand(const std::string& word) {
  for (const char* c : {"install", "verify", "undo", "history", "where"})
    if (word == c) return true;
  return false;
}

// The options of the player's commands that take a value.
bool TakesValue(const std::string& word) {
  // Matches the bare word only: "--game=DIR" carries its value with it, so the word after it must
  // not be taken as one.
  return word == "--game" || word == "--wine-prefix" || word == "--codepage";
}

bool IsFolder(const std::string& path) {
  // With the error code overload, a path that is missing or cannot be examined counts as no folder
  // instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A name as the player would type it again.
std::string Quoted(const std::string& word) {
  // An empty word is quoted too, or it would vanish from the printed line.
  if (word.find_first_of(" \t'\"") == std::string::npos && !word.empty()) return word;
  return "\"" + word + "\"";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + Quoted(w);
  return line;
}

void Answer(const std::string& command, const std::string& text,
            const std::vector<std::string>& right) {
  std::vector<std::string> line{kProgramName, command};
  line.insert(line.end(), right.begin(), right.end());
  std::fprintf(stderr, "%s %s: %s: %s\n", kProgramName, command.c_str(), text.c_str(),
               Joined(line).c_str());
}

}  // namespace

bool ReportArgumentOrder(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  size_t at = 0;
  while (at < args.size() && !IsCommand(args[at])) ++at;
  if (at == args.size()) return false;
  const std::string command = args[at];

  // Options before the command: "--game DIR install".
  std::vector<std::string> before(args.begin(), args.begin() + static_cast<long>(at));
  bool gameOptionFirst = false;
  for (const std::string& w : before)
    if (TakesValue(w) || w == "--force" || w.rfind("--game=", 0) == 0) gameOptionFirst = true;
  if (gameOptionFirst) {
    std::vector<std::string> right(before);
    right.insert(right.end(), args.begin() + static_cast<long>(at) + 1, args.end());
    Answer(command, "the command comes first, its options after it", right);
    return true;
  }
  if (at != 0) return false;

  // The words that are no option and no option's value.
  std::vector<std::string> positional, options;
  for (size_t i = 1; i < args.size(); ++i) {
    if (TakesValue(args[i]) && i + 1 < args.size()) {
      options.push_back(args[i]);
      options.push_back(args[++i]);
    } else if (!args[i].empty() && args[i][0] == '-') {
      options.push_back(args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.empty()) return false;

  if (command == "install" || command == "verify") {
    if (positional.size() == 2) {
      // Whichever way round: the folder is the game, the other the pack.
      const bool firstIsFolder = IsFolder(positional[0]);
      const std::string& game = firstIsFolder ? positional[0] : positional[1];
      const std::string& pack = firstIsFolder ? positional[1] : positional[0];
      std::vector<std::string> right{pack, "--game", game};
      right.insert(right.end(), options.begin(), options.end());
      Answer(command, "the pack comes first, the game folder after --game", right);
      return true;
    }
    if (positional.size() == 1 && IsFolder(positional[0]) && HoldsGameArchives(positional[0])) {
      std::vector<std::string> right{"--game", positional[0]};
      right.insert(right.end(), options.begin(), options.end());
      Answer(command,
             Quoted(positional[0]) +
                 " is the game folder; it goes after --game, the pack "
                 "(files.data in the current folder by default) before it",
             right);
      return true;
    }
    return false;
  }
  // undo and history take one install's number (N as `history` numbers it);
  // whatever reads as a number, too large or not whole, is left to the check
  // of N, which says what an install number is.
  auto isNumber = [](const std::string& a) {
    return !a.empty() && a.find_first_not_of("0123456789.") == std::string::npos &&
           a.find_first_of("0123456789") != std::string::npos;
  };
  if ((command == "undo" || command == "history") && positional.size() == 1 && isNumber(positional[0]) &&
      !IsFolder(positional[0]))
    return false;
  // undo, history and where take no pack and no folder of their own.
  std::vector<std::string> right;
  if (command != "where" && positional.size() == 1 && IsFolder(positional[0]))
    right = {"--game", positional[0]};
  right.insert(right.end(), options.begin(), options.end());
  const std::string what =
      command == "undo"      ? "undo takes back the newest install and takes no pack"
      : command == "history" ? "history lists the game's installs and takes no pack"
                             : "where takes no pack or folder";
  Answer(command, what, right);
  return true;
}

}  // namespace zorbin::cli
