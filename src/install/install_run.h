// One whole install: checks, the records of the script in order, the file
// table, and one final message box.
#pragma once

#include <string>

#include "install/install_script.h"
#include "install/install_ui.h"

namespace zorbin {
class RecordData;
}

namespace zorbin {

struct InstallOutcome {
  bool complete = false;  // "Setup complete" was shown
};

// `gameFolder` is empty (game not found) or ends in a separator. `packPath` is
// "files.data" (the current folder) for players; tests pass their own.
// `installRecords` is emptied and refilled from the pack's script.
InstallOutcome RunInstall(const std::string& gameFolder, InstallRecordList& installRecords,
                          InstallUi& ui, const std::string& packPath = "files.data");

// Creates or replaces `path` with the record's bytes (atomically, streamed in
// large blocks). Raises FileError naming `path` (or the file the bytes are
// read from). No folder is created.
void WriteLooseFile(const RecordData& data, const std::string& path);

}  // namespace zorbin
