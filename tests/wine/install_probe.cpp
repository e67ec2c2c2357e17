// The install engine of the Windows program without its windows: runs
// RunInstall on a game folder and a pack, prints every message it shows (and
// nothing of the progress dialog), then the process's peak working set.
// tests/wine/large_archives.py runs it under Wine.
//
//   install_probe GAME_FOLDER\ PACK
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/windows_host.h"
#include "install/install_run.h"
#include "testsupport/quiet_ui.h"

namespace {

// Prints each message box; the progress dialog is not shown.
class PrintingUi : public zorbin::test::QuietUi {
 public:
  void ShowMessage(const std::string& text, const std::optional<std::string>& caption,
                   zorbin::MessageIcon) override {
    std::printf("message [%s] %s\n", caption ? caption->c_str() : "", text.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: install_probe GAME_FOLDER\\ PACK\n");
    return 2;
  }
  PrintingUi ui;
  zorbin::InstallRecordList records;
  bool complete = false;
  try {
    complete = zorbin::RunInstall(argv[1], zorbin::app::kWindowsHost, records, ui, argv[2]).complete;
  } catch (const std::exception& e) {
    std::printf("exception %s\n", e.what());
  }
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    std::printf("peak_working_set_bytes %lu\n", static_cast<unsigned long>(counters.PeakWorkingSetSize));
  std::fflush(stdout);
  return complete ? 0 : 1;
}
