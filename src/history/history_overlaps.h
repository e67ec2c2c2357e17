// Where installs overlap: which later install changed again what an earlier
// one wrote, read back from the history entry by entry.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "history/history.h"

namespace zorbin {

// What install `number` changed, one line each: per archive the entries added
// and replaced, the loose files written; beside each the later installs
// (number and pack name) that changed it again. Raises HistoryError when the
// install is not in the history or its versions cannot be read back.
std::vector<std::string> DescribeInstall(const std::string& gameFolder, const HostContext& host,
                                         const std::vector<FoundEntry>& history, int number);

// For the listing, from one reading of each file's versions, by install
// number: the line for an install some of whose entries or files later
// installs change again ("3 of its entries are overridden by #5
// kits-patch.data"), and for every install but the newest why it cannot be
// taken back on its own now ("" when it can: no later install builds on it
// and no entry from it on is damaged or unfinished).
struct ListingNotes {
  std::map<int, std::string> overridden;
  std::map<int, std::string> notAlone;
};
ListingNotes NotesForListing(const std::string& gameFolder, const HostContext& host,
                            const std::vector<FoundEntry>& history);

// For `verify`: which installed packs the pack at `packPath` would override
// (number, name, how many entries and loose files of each), and each add that
// would put a second entry of a name into an archive that already holds one
// (the game reads only the first). One sentence each; none when the pack or
// the history cannot be read (verify reports that itself).
std::vector<std::string> PackOverrideNotes(const std::string& gameFolder, const HostContext& host,
                                           const std::string& packPath);

}  // namespace zorbin
