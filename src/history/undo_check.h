// The checks an undo of one install makes before it writes anything.
#pragma once

#include "history/undo_work.h"

namespace zorbin::history {

// Traces the work and checks it against the game, refusing as the undo does
// (HistoryError, UndoBlockedError), writing nothing. The files come out in
// the order they are put in place; `progress` has begun and advanced once for
// each.
void CheckUndo(UndoWork& work, const std::string& gameFolder, const HostContext& host, Progress* progress);

// The checks UndoInstall(number) makes before it writes, raising as it does;
// the caller holds the game's lock and read `history`.
void CheckOlderUndo(const std::string& gameFolder, const HostContext& host, const std::vector<FoundEntry>& history,
                    int number);

}  // namespace zorbin::history
