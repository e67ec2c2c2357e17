// One whole install: checks, the records of the script in order, the file
// table, and one final message box. Once the checks pass, it is a transaction
// on the game: what is on disk at each step, and what a crash leaves, is
// listed in history/game_transaction.h.
#pragma once

#include <string>
#include <vector>

#include "pack/install_script.h"
#include "install/install_ui.h"
#include "platform/atomic_file.h"

namespace zorbin {
class RecordData;
}

namespace zorbin {

// What a complete install changed, for front ends that report it.
struct InstallSummary {
  struct Archive {
    std::string relative;  // as the script first names it
    int added = 0;
    int replaced = 0;
  };
  std::vector<Archive> archives;  // in the order the run first writes them
  int looseFiles = 0;             // distinct loose files written
};

struct InstallOutcome {
  bool complete = false;  // "Setup complete" was shown
  InstallSummary summary;  // set when complete
  // A stop was asked for (Ctrl-C) and the run ended at a safe point without a
  // message box of its own; the front end says so.
  bool stopped = false;
  // Another zorbin is working on the game: nothing was looked at or changed
  // (the message box said so).
  bool busy = false;
  // It failed after it had begun changing the game, and every file it had
  // written was put back: the front end says so.
  bool rolledBack = false;
};

// "added 2 and replaced 1 entries in data\zdata_01.big; 3 loose files": one line.
std::string FormatSummary(const InstallSummary& summary);

// The message a complete install ends with.
UiMessage InstallCompleteMessage();

// `gameFolder` is empty (game not found) or ends in a separator. `packPath` is
// "files.data" (the current folder) for players; tests pass their own. Both
// are system paths in `host`, the context of the game the front end chose.
// `installRecords` is emptied and refilled from the pack's script.
InstallOutcome RunInstall(const std::string& gameFolder, const HostContext& host,
                          InstallRecordList& installRecords, InstallUi& ui,
                          const std::string& packPath = "files.data");

// Creates or replaces `path` with the record's bytes (atomically, streamed in
// large blocks; `replacer` puts the file in place). Raises FileError naming
// `path` (or the file the bytes are read from). No folder is created.
void WriteLooseFile(const RecordData& data, const std::string& path, const HostContext& host,
                    FileReplacer& replacer = ReplaceDirectly());

}  // namespace zorbin
