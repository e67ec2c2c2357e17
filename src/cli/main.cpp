// zorbin: installs FIFA 2005 kit packs into a game folder (for players whose
// game lives in a Wine prefix) and gives pack authors tools for BIG archives,
// RefPack data and file tables.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/install_host.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // Lives until main returns, so that everything printed is on the console by then.
  zorbin::ConsoleOutput console;
  CLI::App app{std::string(zorbin::cli::kProgramName) +
               " - installs FIFA 2005 kit packs and builds and checks them.\n"
               "Run `" + zorbin::cli::kProgramName + " install` in the folder that holds files.data."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "zorbin 0.1");
  zorbin::cli::AddInstallCommands(app);
  zorbin::cli::AddPackCommands(app);
  zorbin::cli::AddToolCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A command that ran and failed has already said why.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // --help and --version come here with status 0; every usage error is 2.
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorbin: %s\n", e.what());
    if (std::string hint = zorbin::cli::FailureHint(e); !hint.empty())
      std::fprintf(stderr, "zorbin: %s\n", hint.c_str());
    return 1;
  }
  return 0;
}
