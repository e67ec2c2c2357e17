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
  // Hashes the complete file, records it in the journal, renames it into
  // place. A journal that cannot be written raises HistoryError naming the
  // journal; the file is then not replaced.
  void Replace(size_t plannedFile, AtomicFile& file);
  // The journal of the begun entry (its failures name it).
  const std::string& JournalPath() const;
  // The install is complete: the entry becomes "done".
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
