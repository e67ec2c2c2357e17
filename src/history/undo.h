// Taking an install back: the newest (`undo`, `zorbin.exe /undo`) or any
// (`undo N`). Every front runs the same steps, in this order, holding the
// game's lock:
//
//   1. FinishBeforeUndo: what a run cut off left is finished. When there was
//      something, that is the undo, and it stops there: the cut-off run was
//      the newest thing done to the game, and the player, who saw it fail,
//      asked for one step back, not two. Run again, it takes back the next.
//   2. CheckUndoNow (a front that asks first; `history` asks it of each
//      install): why the undo would refuse, by its own checks.
//   3. Undo: checks again, then takes it back, with one progress (kUndoWork:
//      a check and a put-back of each file the install wrote).
//   4. After a failure, UndoLeftHalfDone: whether the next run finishes it.
//
// The newest install is taken back from its own restore data; an older one
// as follows.
//
// Afterwards the game is what installing the remaining packs, in their order,
// onto the game as it was before the first of them gives, byte for byte; the
// later installs keep their numbers and stay undoable, their history entries
// rewritten to describe the game without the install taken back.
//
// The target of every file is worked out from what the history holds (the
// versions of each archive read back through the restore data, and what each
// later install did to it), each file is written once, and the whole undo is
// one commit: a kill at any point leaves, after the next run, the game wholly
// as before the undo or wholly as after it.
//
//   zorbin-history\undo.plan   while an undo runs (text, one field per line):
//     zorbin-undo 1
//     state staging|committed
//     entry <number being taken back>
//     later <number>              (one per later entry rewritten)
//     file <escaped relative path> <absent|length:hash|pending>   (one per game file)
//     check <xxh3-128 hex of every byte above this line>
//   NNNN.journal.new, NNNN.big.new   a later entry's new journal and restore data
//
// The plan grows as the journal does (history.h): the number after
// "zorbin-undo" is its format, "+" lines are optional, a newer format is
// refused as such. Like a journal it is text anyone can write: its paths must
// pass the journal's rule and its numbers be entry numbers, and the entries it
// staged must be sound journals, judged the same way, with the restore data
// they describe, before anything is done for it.
//
// "staging": nothing of the game has changed; the next run removes the temp
// files beside the listed files, the new entry files and the plan. "committed":
// the next run brings every listed file to its state (those not yet there are
// worked out again from the history, which is rewritten only after every game
// file), then puts the new entry files in place and removes the entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/history.h"

namespace zorbin {

// The game folder is a system path in `host`, as in history.h.

// Step 1, above: the note of what was finished (FinishInterrupted), or
// nullopt. Raises as FinishInterrupted does.
std::optional<std::string> FinishBeforeUndo(const std::string& gameFolder, const HostContext& host);

// Step 2: why the undo of install `number` (0: the newest) would refuse now,
// writing nothing; `history` is the history as read under the caller's lock.
struct UndoCheck {
  std::string why;      // "" when it would go ahead
  bool forNow = false;  // a cause that goes away: a file held open or immutable, too little room
};
UndoCheck CheckUndoNow(const std::string& gameFolder, const HostContext& host, const std::vector<FoundEntry>& history,
                       int number);

// Step 3: takes back install `number` (0: the newest, UndoNewest; else
// UndoInstall). One line saying what was undone.
std::string Undo(const std::string& gameFolder, const HostContext& host, int number, Progress* progress);

// Step 4: whether an undo that failed had begun changing the game, so that
// the next zorbin run on it finishes it (false when it cannot be told).
bool UndoLeftHalfDone(const std::string& gameFolder, const HostContext& host);

//
// Takes back install `number` (as `zorbin history` numbers it). Refuses with
// HistoryError, writing nothing, when it is not in the history, is damaged, a
// file has changed since the newest install that wrote it, or a later install
// builds on it (the message names each and what it took). Ctrl-C before the
// first game file changes raises StopError with nothing changed; after it the
// undo completes. Returns one line saying what was undone.
std::string UndoInstall(const std::string& gameFolder, const HostContext& host, int number,
                        Progress* progress = nullptr);

// Why UndoInstall(number) would refuse now, by the very checks it makes
// before it writes (its message's cause), or "" when it would go ahead.
// Writes nothing; the caller holds the game's lock and read `history`.
std::string WhyUndoInstallRefuses(const std::string& gameFolder, const HostContext& host,
                                  const std::vector<FoundEntry>& history, int number);

// Finishes or clears an undo a run cut off (see above); nullopt when there
// was none. Raises HistoryError when the game is in neither state.
std::optional<std::string> FinishInterruptedUndo(const std::string& gameFolder, const HostContext& host);

// What FinishInterruptedUndo would do, in one line, writing nothing; nullopt
// when no undo was cut off.
std::optional<std::string> DescribeInterruptedUndo(const std::string& gameFolder, const HostContext& host);

}  // namespace zorbin
