// One install of a pack as a transaction on the game folder.
//
// The steps, in the order an install takes them:
//   Open     takes the game's lock (held until the transaction goes) and
//            finishes what a cut-off run left;
//   Begin    keeps the old state of every file the plan writes (the restore
//            data) and writes the journal in state "begun", both durable;
//   Replace  for each file the run writes: hashes it, writes its "wrote" line
//            to the journal, renames it into place;
//   Commit   the journal says "done" (or RollBack: every file as before, and
//            the entry goes).
// The run, the archive writer and the file table builder reach Replace through
// For(plannedFile), a FileReplacer for one file of the plan.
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
