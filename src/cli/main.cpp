// zorbin: installs FIFA 2005 kit packs into a game folder (for players whose
// game lives in a Wine prefix) and gives pack authors tools for BIG archives,
// RefPack data and file tables.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/argument_order.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/install_host.h"
#include "cli/terminal_ui.h"
#include "platform/console.h"

namespace {

// Edits (insert, delete, change one character) between two words.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Follows the command words of argv down the tree of subcommands. A word that
// names no subcommand of a command that needs one would otherwise be answered
// with "A subcommand is required", which does not say what went wrong; this
// prints the unknown word, the nearest command and the list, and returns true.
bool ReportUnknownCommand(CLI::App& app, int argc, char** argv) {
  CLI::App* current = &app;
  std::string path = zorbin::cli::kProgramName;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const std::vector<CLI::App*> commands = current->get_subcommands({});
    if (commands.empty() || word.empty() || word[0] == '-') return false;
    auto known = std::find_if(commands.begin(), commands.end(),
                              [&](CLI::App* c) { return c->check_name(word); });
    if (known != commands.end()) {
      current = *known;
      path += " " + (*known)->get_name();
      continue;
    }
    const CLI::App* nearest = nullptr;
    size_t best = 0;
    for (const CLI::App* c : commands) {
      const std::string& name = c->get_name();
      size_t d = EditDistance(word, name);
      // A word that starts a command's name ("ext") counts as close too.
      if (name.rfind(word, 0) == 0) d = std::min<size_t>(d, 1);
      if (nearest == nullptr || d < best) {
        nearest = c;
        best = d;
      }
    }
    std::string message = path + ": unknown command '" + word + "'";
    if (nearest != nullptr && best <= std::max<size_t>(2, word.size() / 3))
      message += "; did you mean '" + nearest->get_name() + "'?";
    std::fprintf(stderr, "%s\n\nCommands of %s:\n", message.c_str(), path.c_str());
    for (const CLI::App* c : commands)
      std::fprintf(stderr, "  %-12s %s\n", c->get_name().c_str(), c->get_description().c_str());
    std::fprintf(stderr, "\nRun `%s COMMAND --help` for a command's options.\n", path.c_str());
    return true;
  }
  return false;
}

// A word that looks like an option where a command is still to come, and is
// no option of the commands named so far: CLI11 would answer `zorbin --bogus`
// with "A subcommand is required", naming nothing. Prints which option is
// unknown and returns true. (Options of a later command in the wrong place,
// `zorbin --game DIR install`, are ReportArgumentOrder's, which runs first.)
bool ReportUnknownOption(CLI::App& app, int argc, char** argv) {
  CLI::App* current = &app;
  std::string path = zorbin::cli::kProgramName;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    const std::vector<CLI::App*> commands = current->get_subcommands({});
    if (commands.empty()) return false;
    if (word.size() > 1 && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const std::vector<CLI::Option*> options = current->get_options();
      if (std::any_of(options.begin(), options.end(), [&](const CLI::Option* o) { return o->check_name(name); }))
        return false;
      std::fprintf(stderr, "%s: unknown option '%s'\nRun `%s --help` for its commands and options.\n",
                   path.c_str(), name.c_str(), path.c_str());
      return true;
    }
    auto known = std::find_if(commands.begin(), commands.end(),
                              [&](CLI::App* c) { return c->check_name(word); });
    if (known == commands.end()) return false;
    current = *known;
    path += " " + (*known)->get_name();
  }
  return false;
}

// `--version`: the version, then the libraries compiled into the program and
// their licences, whose notices go with every copy (THIRD-PARTY-NOTICES).
std::string VersionText() {
  std::string text = "zorbin " ZORBIN_VERSION "\n"
                     "Copyright the zorbin developers; MIT licence (LICENSE).\n"
                     "Built with: CLI11 (BSD-3-Clause), xxHash (BSD-2-Clause), JSON for Modern C++ (MIT),\n"
                     "stb_image_write, stb_truetype, stb_image, stb_image_resize and stb_dxt (MIT or public\n"
                     "domain), the DejaVu Sans Condensed font (Bitstream Vera licence), the GCC C++ runtime\n"
                     "(GPL-3.0-or-later with the GCC Runtime Library Exception)";
#ifdef _WIN32
  text += ",\nthe MinGW-w64 runtime (ZPL-2.1 and others) and winpthreads (MIT, BSD-3-Clause)";
#else
  text += ",\nLibYAML (MIT)";
#endif
  return text + ".\nTheir licences: THIRD-PARTY-NOTICES.txt, beside the program or in share/doc/zorbin.";
}

// Standard output must have taken everything: a full disk or a closed pipe
// under `zorbin big list ... > file` is a failure, not a short listing.
// Returns false after saying so.
bool StandardOutputWritten() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int err = errno;
  if (flushed && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", zorbin::cli::kProgramName,
               err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
  return false;
}

#ifdef _WIN32
// Windows programs answer /? (and -?) with their help, as their users expect;
// CLI11 knows only --help. Each such word becomes --help where it stands, so
// that `big add /?` shows the help of `big add`.
std::vector<char*> WithHelpWords(int argc, char** argv) {
  static char help[] = "--help";
  std::vector<char*> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string word = args[i];
    if (word == "-?" || word == "/?") args[i] = help;
  }
  args.push_back(nullptr);
  return args;
}
#endif

}  // namespace

namespace {

int Run(int argc, char** argv) {
  std::vector<std::string> words = zorbin::cli::CommandLineWords(argc, argv);
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(words.size());
  argv = pointers.data();
#ifdef _WIN32
  std::vector<char*> args = WithHelpWords(argc, argv);
  argv = args.data();
#endif
  // Named as typed, without the folder it was started from and ".exe"
  // (C:\windows\zorbin-cli.exe in usage lines otherwise); a copy under
  // another name goes by that name, as its message captions do.
  CLI::App app{std::string(zorbin::cli::kProgramName) +
                   " - installs FIFA 2005 kit packs and builds and checks them.\n"
                   "Run `" + zorbin::cli::kProgramName + " install` in the folder that holds files.data.",
               zorbin::cli::ProgramTitle(argc > 0 ? argv[0] : zorbin::cli::kProgramName)};
  app.require_subcommand(1);
  app.set_version_flag("--version", VersionText());
  zorbin::cli::AddInstallCommands(app);
  zorbin::cli::AddPackCommands(app);
  zorbin::cli::AddToolCommands(app);
  if (ReportUnknownCommand(app, argc, argv)) return 2;
  if (zorbin::cli::ReportArgumentOrder(argc, argv)) return 2;
  if (ReportUnknownOption(app, argc, argv)) return 2;
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A command that ran and failed has already said why.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // --help and --version come here with status 0; every usage error is 2.
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "%s: the computer ran out of memory before the command could finish; close other programs "
                 "and run it again\n",
                 zorbin::cli::kProgramName);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", zorbin::cli::kProgramName, e.what());
    if (std::string hint = zorbin::cli::FailureHint(e); !hint.empty())
      std::fprintf(stderr, "%s: %s\n", zorbin::cli::kProgramName, hint.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The few threads zorbin starts (reading the archives for the file table,
  // hashing) live for moments; an allocator arena of their own each would
  // keep its peak for the rest of the run, a megabyte more on a full game.
  mallopt(M_ARENA_MAX, 1);
#endif
  // Lives until main returns, so that everything printed is on the console by then.
  zorbin::ConsoleOutput console;
  const int status = Run(argc, argv);
  if (!StandardOutputWritten()) return status == 0 ? 1 : status;
  return status;
}
