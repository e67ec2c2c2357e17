// The work of an undo of one install (undo.h): what every file it writes
// becomes, read back from the history. Traced (undo_trace.cpp), checked
// against the game (undo_check.cpp), and the later entries rewritten beside the
// history (undo_stage.cpp); undo_commit.cpp puts it all in place.
#pragma once

#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "history/history_chain.h"
#include "history/history_internal.h"

namespace zorbin::history {

// One version of a file in the game without the install taken back.
struct NewVersion {
  size_t entry = 0;  // the later install that made it (index into the history)
  size_t file = 0;
  std::optional<PiecedFile> bytes;
  std::vector<ChainEntry> entries;   // archives: its directory
  std::vector<size_t> replaced;      // archives: positions the install replaced in it
  std::optional<ContentId> id;       // worked out when needed
};

// A file the taken-back install wrote, with its versions without it.
struct Affected {
  std::string key;
  std::string relative;   // as the install taken back spelt it
  // As the file is written: a file that install created is, without it,
  // created by the next install that writes it, under that install's spelling
  // (on a file system that tells letter case apart, another name). `respell`:
  // the old file goes first and the new one is made, rather than replaced.
  std::string writeAs;
  bool respell = false;
  PlannedFileKind kind = PlannedFileKind::kLooseFile;
  std::vector<Touch> touches;          // the taken-back install first
  std::optional<PiecedFile> base;      // the file before it
  std::vector<ChainEntry> baseEntries; // archives: the directory before it
  std::optional<ContentId> baseId;
  std::vector<NewVersion> versions;    // one per later touch
  std::optional<ContentId> nowId;      // as the newest install left it
  std::string nowAs;                   // as the newest install spelt it
};

// The first bytes of an entry's data, read once however many versions hold it.
class Heads {
 public:
  // Reads the heads of all these entries at once, a file's together: one
  // read each would be a round trip through the system (under Wine, through
  // its server too) for every entry of every archive.
  void ReadAhead(const std::vector<const std::vector<ChainEntry>*>& directories);
  // Safe on several threads at once (a head not read ahead is read, not kept).
  void Read(const ChainEntry& e, uint8_t* out, size_t n) const;

 private:
  struct Head {
    std::array<uint8_t, 5> bytes{};
    size_t length = 0;  // how many of them were read
  };
  std::map<std::tuple<const SourceFile*, const uint8_t*, uint64_t>, Head> heads_;
};

class UndoWork {
 public:
  UndoWork(std::string game, const HostContext& host, std::vector<FoundEntry> history, size_t n)
      : game_(std::move(game)), host_(host), history_(std::move(history)), n_(n), sources_(game_, host_, history_) {}
  UndoWork(const UndoWork&) = delete;
  UndoWork& operator=(const UndoWork&) = delete;
  ~UndoWork();

  const std::vector<FoundEntry>& history() const { return history_; }
  const HistoryEntry& entry(size_t i) const { return *history_[i].entry; }
  std::vector<Affected>& files() { return files_; }
  HistorySources& sources() { return sources_; }

  // Works out every file's versions; raises HistoryError naming the later
  // installs that build on the one taken back.
  // `done`: files already in their state after the undo (a cut-off undo
  // being finished), whose versions are neither needed nor readable.
  // `hashNow`: the files as they are now are hashed beside the tracing, for
  // CheckNow (IdNowOf).
  void Trace(const std::set<std::string>& done = {}, bool hashNow = false);
  // The id of the game file (as the newest install spelt it) as it is now:
  // IdNow, or what the hashing beside the tracing found (its failure raised
  // the same).
  std::optional<ContentId> IdNowOf(const std::string& nowAs);

  // "zorbin-history\0003", for messages.
  std::string EntryLabel() const;

  // The file's state after the undo.
  const std::optional<PiecedFile>& Target(const Affected& a) const {
    return a.versions.empty() ? a.base : a.versions.back().bytes;
  }

  // Writes the later entries' new restore data beside the old (to disk,
  // under their staged names), which needs no id of a new version: beside
  // the writing of the new files.
  void StageRestoreData();
  // Then their new journals, under their staged names.
  // `finals`: the ids of the files after the undo; the other versions' ids
  // are worked out by then (HashVersions).
  void StageJournals(const std::map<std::string, std::optional<ContentId>>& finals);
  // Whether the file after the undo is, byte for byte, the file as it is now:
  // its new version is made of the file now at its own places and of bytes in
  // memory that equal the file's there (read back through the handle the
  // undo holds, which the new version would be copied from).
  bool Unchanged(const Affected& a);

  // Checks that each file is as the newest install that wrote it left it.
  void CheckNow(Progress* progress);
  // Works out the ids of the later versions that are not the last (the last
  // is hashed as it is written), which only the staged entries need: on
  // threads of its own, beside the writing of the new files.
  void HashVersions();

 private:
  const Affected* ArchiveOfIndex(const std::string& indexKey) const;
  // The archive's directory after the later install `entry` (or before
  // the one taken back, when no later install up to `entry` wrote it).
  const std::vector<ChainEntry>& ArchiveAt(const Affected* a, size_t entry) const;
  void TraceArchive(Affected& a, class BuildsOn& buildsOn);
  void TraceDerived(Affected& a);
  void HashNowBeside();
  void JoinNowHasher();
  // By later entry: the files it wrote and which of their versions.
  std::map<size_t, std::vector<std::pair<const Affected*, size_t>>> LaterChanges() const;

  std::string game_;
  HostContext host_;
  std::vector<FoundEntry> history_;
  size_t n_;
  HistorySources sources_;
  std::vector<Affected> files_;
  std::deque<std::vector<uint8_t>> memory_;
  Heads heads_;
  // The hashing of the files now beside the tracing: by spelling, each id or
  // failure, complete once the thread is joined.
  std::thread nowHasher_;
  std::mutex nowHasherJoin_;  // CheckNow asks from several threads
  std::map<std::string, std::pair<std::optional<ContentId>, std::exception_ptr>> nowIds_;
  std::map<size_t, ContentId> stagedRestores_;  // later entry -> id of its new restore data
};

// The order files are put in place in: the table and the indexes first (made
// from the archives), the archives last.
int PutOrder(PlannedFileKind k);

// The place of entry `number` in the history; raises HistoryError when there
// is none.
size_t FindEntry(const std::vector<FoundEntry>& history, int number, const std::string& game);
// Raises HistoryError when an entry from `n` on is damaged or not finished.
void RequireSoundFrom(const std::vector<FoundEntry>& history, size_t n);

}  // namespace zorbin::history
