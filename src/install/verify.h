// A dry run of an install: every check the run makes and everything it will
// need, looked at without writing anything, and every problem reported rather
// than only the first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_path.h"

namespace zorbin {

struct VerifyReport {
  std::vector<std::string> problems;   // each one would stop (or spoil) an install
  std::vector<std::string> leftovers;  // temp files of an interrupted write (harmless), as messages name them
  // Worth knowing, not stopping the install: records that name one file in
  // two spellings (it is one file of the install, written in their order).
  std::vector<std::string> notes;
  size_t records = 0;                  // records in the pack's script
  bool ok() const { return problems.empty(); }
};

// Checks, for `gameFolder` (empty: game not found, else ending in a separator)
// and the pack at `packPath`: the game was found; the pack opens and holds
// "install.exec"; no record builds an unsafe path; every entry a record names
// is in the pack; every loose file's folder exists; every archive a record
// changes opens, and every replaced entry is in it (or was added by an earlier
// record); the data folder exists and every zdata archive present opens, as the
// file table rebuild needs; every archive the install rewrites stays within
// the format's 2 GiB; no folder stands where a file it writes goes; every
// folder the install writes in takes a new file and no file it replaces is
// immutable or held open by another program (Windows: without delete sharing,
// as the game running holds its archives); the game's volume has room for the
// largest temp file plus the history (SpaceNeeded). Leftover temp files in the
// data folder and in the folders of the archives the script changes are listed.
// Both paths are system paths in `host`, as for RunInstall.
VerifyReport VerifyInstall(const std::string& gameFolder, const HostContext& host,
                           const std::string& packPath = "files.data");

}  // namespace zorbin
