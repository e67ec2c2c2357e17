// The steps every front runs to take an install back (undo.h).
#include "history/undo.h"

#include "history/history_internal.h"
#include "history/undo_check.h"
#include "history/undo_plan.h"
#include "platform/file_system.h"

namespace zorbin {

std::optional<std::string> FinishBeforeUndo(const std::string& gameFolder, const HostContext& host) {
  return FinishInterrupted(gameFolder, host);
}

UndoCheck CheckUndoNow(const std::string& gameFolder, const HostContext& host, const std::vector<FoundEntry>& history,
                       int number) {
  UndoCheck check;
  try {
    if (number > 0)
      history::CheckOlderUndo(gameFolder, host, history, number);
    else
      history::NewestUndo undo(gameFolder, host, nullptr);
  } catch (const UndoBlockedError& e) {
    check.why = e.cause();
    check.forNow = true;
  } catch (const Error& e) {
    check.why = e.cause();
  }
  return check;
}

std::string Undo(const std::string& gameFolder, const HostContext& host, int number, Progress* progress) {
  return number > 0 ? UndoInstall(gameFolder, host, number, progress) : UndoNewest(gameFolder, host, progress);
}

bool UndoLeftHalfDone(const std::string& gameFolder, const HostContext& host) {
  try {
    // An undo of an older install past its commit, or of the newest one past
    // its "undoing".
    if (history::UndoPlanCommitted(gameFolder, host)) return true;
    const std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
    return !history.empty() && history.back().entry && history.back().entry->state == HistoryState::kUndoing;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace zorbin
