/*
 * Tells whether a pack file is the one installed last, by comparing its content id with the id in
 * the last finished entry of the history. The search runs from the back of the list.
 * WhatWouldBeDoubled then words the result from its count of added entries alone.
 */
#include "history/repeat_install.h"

#include <vector>

#include "history/history.h"
#include "platform/content_hash.h"
#include "platform/error.h"

namespace zorbin {

namespace {

// The newest install that the history holds in good order, if any: one cut
// off (not done) is passed over, one damaged ends the search.
const FoundEntry* NewestDone(const std::vector<FoundEntry>& history) {
  // With a done install followed by a cut-off one, the done one is returned; followed by a damaged
  // one, the answer is null.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->entry && it->damage.empty() && it->entry->state == HistoryState::kDone) return &*it;
    if (it->entry && it->damage.empty()) continue;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

std::optional<RepeatedInstall> FindRepeatedInstall(const std::string& gameFolder, const HostContext& host,
                                                   const std::string& packPath) {
  if (gameFolder.empty() || !PathExists(packPath, host)) return std::nullopt;
  try {
    const std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
    // Points into `history`, which has to outlive every use of it below.
    const FoundEntry* newest = NewestDone(history);
    if (newest == nullptr || !(newest->entry->pack == IdOfFile(packPath, host))) return std::nullopt;
    const HistoryEntry& e = *newest->entry;
    return RepeatedInstall{newest->number, e.time, e.pack.Short(), e.added, e.replaced};
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string WhatWouldBeDoubled(const RepeatedInstall& repeated) {
  if (repeated.added == 0) return "it only replaces entries, so nothing would be doubled";
  if (repeated.added == 1) return "its new entry would be in the game's archive twice";
  return "its " + std::to_string(repeated.added) + " new entries would be in the game's archives twice";
}

}  // namespace zorbin
