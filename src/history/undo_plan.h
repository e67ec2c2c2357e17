// The undo's own record, "zorbin-history\undo.plan" (its format is in
// undo.h), and the later entries it stages beside the history.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/history_internal.h"

namespace zorbin::history {

struct UndoPlan {
  bool committed = false;
  int entry = 0;
  std::vector<int> later;
  std::vector<std::pair<std::string, std::optional<ContentId>>> files;  // relative, state after
};

// "C:\G\zorbin-history\undo.plan", in the game folder's own spelling.
std::string UndoPlanPath(const std::string& gameFolder);

std::string FormatPlan(const UndoPlan& plan);
// The plan as written, each field judged: a plan is text anyone can write.
// Its paths are judged by the journal's rule before anything is done for it
// (`judge`: the game's). Raises HistoryError naming `path`.
UndoPlan ParsePlan(const std::string& text, const std::string& path, PathJudge& judge);
// Whether an undo's plan is there and says "committed": the undo had begun
// changing the game. False when there is none or it cannot be read.
bool UndoPlanCommitted(const std::string& gameFolder, const HostContext& host);
void WritePlan(const std::string& gameFolder, const HostContext& host, const UndoPlan& plan);

// The later entries an undo cut off staged, judged as the history's entries
// are before they take their place: each a sound journal whose paths lead
// inside the game, with the restore data it describes. Raises HistoryError
// naming the first that is not, with nothing moved.
void JudgeStaged(const std::string& gameFolder, const HostContext& host, const UndoPlan& plan, PathJudge& judge);
// Removes every staged entry file (NNNN.journal.new, NNNN.big.new).
void RemoveStaged(const std::string& gameFolder, const HostContext& host);
// After every game file is in its state: the later entries take their new
// files, the entry taken back goes, then the plan.
void FinishHistory(const std::string& gameFolder, const HostContext& host, const UndoPlan& plan);

}  // namespace zorbin::history
