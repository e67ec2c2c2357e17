// One install of a pack as a transaction on the game folder, and what a crash
// anywhere in it leaves.
//
// The run, the archive writer and the file table builder reach the
// transaction through For(plannedFile), a FileReplacer for one file of the
// plan. "Durable" below means flushed to disk (POSIX: fsync of the file, and
// of its folder after a rename; Windows: FlushFileBuffers, and MoveFileEx
// written through). Every step is taken under the game's lock, which the OS
// drops when the process dies.
//
// The steps, what is on disk after each, and what a reader may assume when
// the process dies right after it. The readers are the recovery that every
// later install and undo runs first (FinishInterrupted, history.h), undo,
// and any other zorbin process (which first takes the lock, so it sees a
// transaction only as one that died).
//
//  1. Open: the lock is taken and a cut-off entry is finished (rolled back, or
//     its undo completed). Nothing of this install is on disk.
//  2. Begin, restore data: NNNN.big (what every file the plan writes was)
//     is written to a temp file, made durable and renamed into place, its
//     folder flushed. Alone it is a leftover: with no journal beside it,
//     recovery removes it.
//  3. Begin, journal: NNNN.journal in state "begun", durable, written like
//     every journal: a temp file made durable, then renamed over the old one
//     and the folder flushed, so a journal on disk is always whole (a
//     journal that fails its check line is damage, never guessed at). It
//     lists every file with its state before ("absent", an id, or "pending":
//     an archive kept as pieces, hashed while it is rewritten) and no
//     "wrote" line. Restore data is durable whenever a journal names it.
//     Every game file is as it was.
//  4. Write: each file the run writes is a temp file beside its target
//     ("<name>.zorbin-tmp-<pid>-<n>", see atomic_file.h), hashed, its bytes
//     handed to the system and their write-back started; nothing is renamed
//     (Replace). The game is as it was: temp files are no part of it, verify
//     lists them and recovery removes them by the entry's names. The file
//     table is built from the new archives' temp files (Waiting).
//  5. Flush: every waiting temp file is durable and closed.
//  6. Journal: one rewrite adds the "wrote" line (the new file's id) of
//     every waiting file, and the state before of each pending archive (its
//     old file still in place), durable before any rename.
//  7. Rename: each waiting file over its target, in the order written; then
//     each folder flushed once. Cut off in between, each file is as before or
//     in one of its "wrote" states, and nothing else: steps 5 and 6 come
//     first, so no rename can put in place bytes that are not on disk or a
//     file the journal cannot recognise. Recovery restores every file it
//     finds in a "wrote" state and leaves the rest; the entry goes.
//     Steps 4 to 7 are taken again for the next files when the run reads a
//     file that waits (an archive rewritten in a second stretch: Reading)
//     or when too many wait at once; each time the journal gains lines.
//  8. Commit: once every rename is durable, the journal says "done". The
//     install is complete: undo may assume that every file is in its last
//     "wrote" state (or as before, never written) unless something else
//     changed it since, which it checks before it writes anything.
//
// A failure before 8 rolls back (RollBack): the waiting temp files are
// removed, then every file in a "wrote" state is restored as recovery does,
// and the entry goes. An undo of the entry later: its checks first (nothing
// written), then the journal says "undoing" (durable), then each file is put
// back atomically from the restore data, one at a time, then the journal is
// removed and the restore data after it. Cut off once "undoing" is on disk,
// the undo is completed by the next run: each file is as the install left it
// or as before, both of which it knows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plan/install_plan.h"
#include "platform/atomic_file.h"

namespace zorbin {

class GameLock;

class GameTransaction {
 public:
  // Raises GameBusyError when another zorbin holds the game, HistoryError when
  // what a cut-off run left cannot be finished. `note`: what was finished.
  // Every file of the transaction (the game's, its history's and the pack)
  // is a system path in `host`.
  static std::unique_ptr<GameTransaction> Open(const std::string& gameFolder, const HostContext& host,
                                               std::optional<std::string>* note);
  ~GameTransaction();
  GameTransaction(const GameTransaction&) = delete;
  GameTransaction& operator=(const GameTransaction&) = delete;

  // Raises HistoryError naming the history's file that cannot be written (or
  // the game's file that cannot be read to keep it).
  void Begin(const InstallPlan& plan, const std::string& packPath);
  // The replacer of plan.files[plannedFile]; valid while the transaction is.
  FileReplacer& For(int plannedFile);
  // A file of the plan is being written: an archive rewritten for the first
  // time is hashed as it was from what the rewrite copies of it.
  void Opened(size_t plannedFile, AtomicFile& file);
  // Takes the complete file over and hashes it; it waits with the others
  // until Commit (or Reading) puts them in place together. Raises FileError
  // naming the file when its last bytes cannot be written.
  void Replace(size_t plannedFile, AtomicFile& file);
  // The file is about to be read as it is in place: when a new version of it
  // waits, every waiting file is put in place first (as by Commit).
  void Reading(size_t plannedFile);
  // The temp file (a host path) of the waiting new version of `path`, a
  // system path of the game, or nullopt: a reader of the game's files (the
  // file table builder) reads what the install will have put in place.
  // Several threads may ask at once.
  std::optional<std::string> Waiting(const std::string& path);
  // The journal of the begun entry (its failures name it).
  const std::string& JournalPath() const;
  // The install is complete: the waiting files are put in place, then the
  // entry becomes "done". Raises FileError naming a game file that cannot be
  // flushed or renamed, HistoryError naming the journal.
  void Commit();
  // The install failed: the game's files are put back as they were and the
  // entry goes. Raises HistoryError when that is not possible.
  void RollBack();

  class Impl;

 private:
  explicit GameTransaction(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorbin
