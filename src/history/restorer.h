// An entry's restore data put to work (history.h describes it). Only the
// history's own files include this.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/history_internal.h"
#include "history/restore_records.h"

namespace zorbin {
class AtomicFile;
}

namespace zorbin::history {

// Puts the restore data of one entry to work: the roll-back of a cut-off
// install, the end of a cut-off undo, and the undo of the newest install.
class Restorer {
 public:
  Restorer(std::string gameFolder, const HostContext& host, const FoundEntry& found, Progress* progress = nullptr)
      : gameFolder_(std::move(gameFolder)), host_(host), found_(found), entry_(*found.entry), progress_(progress) {}

  // Checks the restore data and every file; raises HistoryError naming each
  // problem. `strict`: every file must be as the install left it (undo);
  // otherwise any state the install gave it, or the state before, will do.
  // `asItCopies` (strict only): an archive that the restore reads pieces of
  // is checked as Restore reads it, in the same pass, where the volume has
  // room for every restored file at once (they are then all made before the
  // first is put in place): Restore then says whether it was as the install
  // left it.
  void Check(bool strict, bool asItCopies = false);
  // Check again, every file hashed now, its progress steps already taken.
  void Recheck(bool strict);

  // Why a restore would fail before it begins, naming each file (undo: all or
  // nothing where that can be known beforehand): a file that cannot be
  // replaced, or too little room for the largest file it writes (the files
  // are put back one at a time).
  void CheckRestorable();

  // A roll-back writes each file as it was before the install, one at a
  // time: a state before that asks for more room than the volume has is
  // refused before the first byte is written (a hand-made journal could ask
  // for any size; what a layout takes from the archive is checked with the
  // files, CheckLayoutFits).
  void CheckRoom();

  // Restores every file the check found in a state of the install. False,
  // with nothing written, when a file Check left to it was not as the install
  // left it (then Check without `asItCopies` says which).
  bool Restore();

 private:
  const BigRecord* RestoreRecord(size_t k, RestorePart part) const;

  void CheckKept(size_t k);

  // The pieces taken from the archive as it is now: each entry of it once,
  // inside its data, and no more bytes than the archive holds.
  void CheckLayoutFits(size_t k);

  // Puts file k back as it was before the install, at once (a file the
  // install made is removed).
  void RestoreFile(size_t k);
  // File k as it was before the install, made beside it and not yet sealed;
  // nullptr when the file was left to be checked here and is not as the
  // install left it. Safe to call for several files at once.
  std::unique_ptr<AtomicFile> MakeFile(size_t k) const;

  std::string gameFolder_;
  HostContext host_;
  const FoundEntry& found_;
  const HistoryEntry& entry_;
  std::unique_ptr<BigArchive> restore_;
  std::vector<bool> actions_;
  std::vector<bool> checkedAsCopied_;  // left to RestoreFile by Check
  // Where the data of each entry of archive k lay when CheckLayoutFits read
  // its directory (offset, size).
  std::vector<std::optional<std::vector<std::pair<uint64_t, uint64_t>>>> entriesNow_;
  bool together_ = false;              // every restored file made before any is put in place
  Progress* progress_;
};

}  // namespace zorbin::history
