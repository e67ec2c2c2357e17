// One whole install: checks, the records of the script in order, the file
// table, and one final message box.
#pragma once

#include <string>

#include "install/install_script.h"
#include "install/install_ui.h"

namespace zorbin {

struct InstallOutcome {
  bool complete = false;  // "Setup complete" was shown
};

// `gameFolder` is empty (game not found) or ends in a separator. `packPath` is
// "files.data" (the current folder) for players; tests pass their own.
// `installRecords` is emptied and refilled from the pack's script.
InstallOutcome RunInstall(const std::string& gameFolder, InstallRecordList& installRecords,
                          InstallUi& ui, const std::string& packPath = "files.data");

// Creates or truncates `path` with the bytes (atomically). Raises FileError
// naming `path`. No folder is created.
void WriteLooseFile(const void* data, size_t size, const std::string& path);

}  // namespace zorbin
