// What every file an undo of one install writes becomes: each version of it
// read back from the history, and laid out again without that install.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fat/file_key.h"
#include "fat/file_table.h"
#include "fat/table_patch.h"
#include "history/builds_on.h"
#include "history/undo_work.h"
#include "platform/file_system.h"
#include "platform/parallel_for.h"

namespace zorbin::history {
namespace {

// Threads for work that reads little: the table's versions.
size_t TableThreads() { return std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency())); }

// The archive number of a zdata archive the file table lists, or 0.
int ZdataNumber(const std::string& key) {
  // Both sides are HistoryFileKey forms, so the comparison is between like keys. 0 can stand for
  // "none" only while kFirstZdata is above 0; TraceDerived skips archives on that value.
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    if (key == HistoryFileKey("data\\" + ZdataArchiveName(nn))) return nn;
  }
  return 0;
}

[[noreturn]] void MissingVersion(const std::string& path) {
  throw HistoryError(path, "is missing from a version the history describes");
}

}  // namespace

// Entries whose data starts at the same place share one Head, so versions holding the same entry
// cost one read. This changes heads_ without a lock, so it has to finish before threads call Read.
void Heads::ReadAhead(const std::vector<const std::vector<ChainEntry>*>& directories) {
  std::map<const SourceFile*, std::vector<SourceFile::Piece>> pieces;
  for (const std::vector<ChainEntry>* d : directories) {
    for (const ChainEntry& e : *d) {
      if (e.data.empty()) continue;
      const Extent& at = e.data.front();
      Head& head = heads_[std::make_tuple(at.file, at.bytes, at.offset)];
      const size_t n = static_cast<size_t>(std::min<uint64_t>(fat_layout::kHeadBytes, at.length));
      // A longer first piece at the same place, met later, is read again in full: 2 bytes held and
      // 5 wanted does not stop here, 5 held and 5 wanted does.
      if (head.length >= n) continue;
      head.length = n;
      if (at.file == nullptr) std::memcpy(head.bytes.data(), at.bytes, n);
      else pieces[at.file].push_back({at.offset, static_cast<uint32_t>(n), head.bytes.data()});
    }
  }
  for (auto& [file, list] : pieces) file->ReadPieces(list);
}

void Heads::Read(const ChainEntry& e, uint8_t* out, size_t n) const {
  // An entry without data leaves `out` as it was.
  if (e.data.empty()) return;
  const Extent& at = e.data.front();
  const auto it = heads_.find(std::make_tuple(at.file, at.bytes, at.offset));
  // The kept head serves only if it covers all n bytes. With n = 4 and a first piece of 2 bytes,
  // the head holds 2, so the bytes are gathered across the pieces instead.
  if (it != heads_.end() && it->second.length >= n) {
    std::memcpy(out, it->second.bytes.data(), n);
  } else {
    ReadExtents(e.data, 0, out, n);  // a head split across pieces
  }
}

// Fills files_ first, then the archives' versions, then what is derived from them, then the ids
// and spellings. Files in `done` keep an empty base and no versions, but still get their ids and
// spellings.
void UndoWork::Trace(const std::set<std::string>& done, bool hashNow) {
  const std::map<std::string, std::vector<Touch>> touches = TouchesByFile(history_);
  const HistoryEntry& e = entry(n_);
  BuildsOn buildsOn(history_);
  for (size_t k = 0; k < e.files.size(); ++k) {
    if (e.files[k].written.empty()) continue;
    Affected a;
    a.key = HistoryFileKey(e.files[k].relative);
    a.relative = e.files[k].relative;
    a.kind = e.files[k].kind;
    // An archive not kept as pieces takes the loose file path from here on, so ArchiveOfIndex and
    // the table's rows pass over it.
    if (a.kind == PlannedFileKind::kArchive && e.files[k].keep != HistoryKeep::kPieces)
      a.kind = PlannedFileKind::kLooseFile;
    // Installs before the one taken back do not matter: with n_ = 2 and touches by 0, 2 and 5,
    // those of 2 and 5 stay. The rest of the class relies on touches[0] being the install taken
    // back.
    for (const Touch& t : touches.at(a.key)) {
      if (t.entry >= n_) a.touches.push_back(t);
    }
    // Each install must have found the file as the touch before it last left it. Otherwise the
    // versions read back would not form one chain, and replaying later changes on it would mean
    // nothing.
    for (size_t i = 1; i < a.touches.size(); ++i) {
      const HistoryFile& f = entry(a.touches[i].entry).files[a.touches[i].file];
      const HistoryFile& prev = entry(a.touches[i - 1].entry).files[a.touches[i - 1].file];
      if (!SameState(f.before, prev.written.back()))
        throw HistoryError(history_[a.touches[i].entry].journalPath,
                           "does not follow on from the install before it in \"" + f.relative +
                               "\" (the history does not fit together)");
    }
    buildsOn.Files(a.touches);
    files_.push_back(std::move(a));
  }
  // Starts only once files_ is complete, since the spellings to hash are collected from it.
  if (hashNow) HashNowBeside();
  // Archives first: the indexes and the table are made from them.
  for (Affected& a : files_) {
    if (a.kind == PlannedFileKind::kArchive && !done.contains(a.key)) TraceArchive(a, buildsOn);
  }
  // Asked after every archive has been fed to buildsOn, so the refusal can rest on all of them,
  // and before any index or table is made.
  if (const std::string refusal = buildsOn.Refusal(n_); !refusal.empty()) throw HistoryError(EntryLabel(), refusal);
  for (Affected& a : files_) {
    if (a.kind != PlannedFileKind::kArchive && !done.contains(a.key)) TraceDerived(a);
  }
  for (Affected& a : files_) {
    const HistoryFile& mine = entry(n_).files[a.touches[0].file];
    a.baseId = mine.before;
    const Touch& newest = a.touches.back();
    a.nowId = entry(newest.entry).files[newest.file].written.back();
    a.nowAs = entry(newest.entry).files[newest.file].relative;
    a.writeAs = a.relative;
    // Without the install taken back, a file it created first appears with the next install that
    // wrote it. If that one spelt it DATA\x and this one data\x, writeAs becomes DATA\x and
    // respell is set. With no later touch the spelling stays.
    if (!a.baseId && a.touches.size() > 1) {
      a.writeAs = entry(a.touches[1].entry).files[a.touches[1].file].relative;
      a.respell = a.writeAs != a.relative;
    }
  }
}

// An archive: the entries the install taken back added are left out of every
// later version, the entries it replaced are as before it unless a later
// install replaced them again.
void UndoWork::TraceArchive(Affected& a, BuildsOn& buildsOn) {
  FileVersions v = TraceFile(sources_, a.touches);
  const std::string path = game_ + a.relative;
  if (!v.before[0] || !v.after[0]) MissingVersion(path);
  ArchiveChange mine = ChangeAt(v, 0, path);
  buildsOn.Archive(a.touches, 0, EditOf(mine), a.relative);
  // Positions c0 up to c0 + added belong to the install taken back. The mapping below counts on
  // later installs replacing entries in place or appending them, never moving them.
  const size_t c0 = mine.countBefore, added = mine.after->size() - c0;
  a.base = std::move(v.before[0]);
  a.baseEntries = *mine.before;
  // Carried from one later install to the next, so each version holds the changes of all the later
  // ones up to it.
  std::vector<ChainEntry> now = a.baseEntries;
  for (size_t i = 1; i < a.touches.size(); ++i) {
    if (!v.before[i] || !v.after[i]) MissingVersion(path);
    ArchiveChange c = ChangeAt(v, i, path);
    buildsOn.Archive(a.touches, i, EditOf(c), a.relative);
    NewVersion nv;
    nv.entry = a.touches[i].entry;
    nv.file = a.touches[i].file;
    for (size_t p : c.replaced) {
      if (p >= c0 && p < c0 + added) continue;  // builds on the install taken back
      // Closes the gap the removed entries leave. With c0 = 100 and added = 10, position 40 stays
      // 40, 105 was skipped above, and 112 becomes 102.
      const size_t q = p < c0 ? p : p - added;
      now[q] = (*c.after)[p];
      nv.replaced.push_back(q);
    }
    // Appended entries need no mapping: they land at the end of `now`, which is already shorter by
    // `added`.
    for (size_t p = c.countBefore; p < c.after->size(); ++p) now.push_back((*c.after)[p]);
    nv.entries = now;
    nv.bytes = LayOutArchive(nv.entries, memory_, path);
    a.versions.push_back(std::move(nv));
  }
}

// A loose file, an index or the table: an index is made anew from its
// archive's version, the table has the rows of the archives the undo writes
// made anew.
void UndoWork::TraceDerived(Affected& a) {
  FileVersions v = TraceFile(sources_, a.touches);
  // Stays empty when the install created the file. With no later touch, this is the state Target
  // gives.
  a.base = v.before[0];
  const size_t count = a.touches.size() - 1;
  std::vector<std::vector<uint8_t>> made(count);
  std::vector<std::exception_ptr> failures(count);
  // Makes the version of touch i, with i from 1 up. It may run on several threads, so it reads
  // shared state and returns its bytes without storing them.
  auto make = [&](size_t i) {
    const size_t entryIndex = a.touches[i].entry;
    const PlannedFileKind kind = entry(entryIndex).files[a.touches[i].file].kind;
    const Affected* indexed = kind == PlannedFileKind::kHeaderIndex ? ArchiveOfIndex(a.key) : nullptr;
    if (indexed != nullptr) return HeaderIndexOf(ArchiveAt(indexed, entryIndex));
    if (!v.after[i]) MissingVersion(game_ + a.relative);
    std::vector<uint8_t> old(static_cast<size_t>(v.after[i]->size()));
    v.after[i]->Read(0, old.data(), old.size());
    // The index of an archive the install taken back did not change: as the
    // later install made it.
    if (kind == PlannedFileKind::kHeaderIndex) return old;
    std::map<int, TableEntries> rows;
    for (const Affected& archive : files_) {
      const int nn = archive.kind == PlannedFileKind::kArchive ? ZdataNumber(archive.key) : 0;
      if (nn == 0) continue;
      // The directory as of this same install, so the table's rows match the archives of that
      // moment. The pointer outlives the callback because no archive's versions change once the
      // derived files are being traced.
      const std::vector<ChainEntry>* entries = &ArchiveAt(&archive, entryIndex);
      rows[nn] = [this, entries](std::vector<TableEntry>& out) {
        out.resize(entries->size());
        for (size_t k = 0; k < entries->size(); ++k) {
          const ChainEntry& e = (*entries)[k];
          TableEntry& t = out[k];
          t.name = &e.name;
          t.size = static_cast<uint32_t>(e.size);
          t.headLength = static_cast<size_t>(std::min<uint64_t>(fat_layout::kHeadBytes, e.size));
          heads_.Read(e, t.head, t.headLength);
        }
      };
    }
    try {
      return PatchFileTable(old, rows, game_ + a.relative);
    } catch (const FormatError& e) {
      throw HistoryError(e.path(), "a version of it in the history " + e.cause());
    }
  };
  const bool table = a.kind == PlannedFileKind::kFileTable;
  if (table) {
    // Every directory the table's versions list, their heads read at once.
    std::vector<const std::vector<ChainEntry>*> directories;
    for (const Affected& archive : files_) {
      if (archive.kind != PlannedFileKind::kArchive || ZdataNumber(archive.key) == 0) continue;
      directories.push_back(&archive.baseEntries);
      for (const NewVersion& later : archive.versions) directories.push_back(&later.entries);
    }
    heads_.ReadAhead(directories);
  }
  // The table's versions are made anew each from its archives' rows: on a
  // few threads (the heads are all read by now, so each only reads).
  ParallelFor(count, table ? TableThreads() : 1, [&](size_t k) {
    try {
      made[k] = make(k + 1);
    } catch (...) {
      // Kept by position and rethrown in order below, so the failure of the earliest install is
      // the one raised, whichever thread failed first.
      failures[k] = std::current_exception();
    }
  });
  for (size_t k = 0; k < count; ++k) {
    if (failures[k]) std::rethrow_exception(failures[k]);
    NewVersion nv;
    nv.entry = a.touches[k + 1].entry;
    nv.file = a.touches[k + 1].file;
    // The extent appended below points into these bytes, so they must live as long as the work
    // does. A deque leaves its elements in place when it grows at the end.
    std::vector<uint8_t>& kept = memory_.emplace_back(std::move(made[k]));
    nv.bytes.emplace();
    nv.bytes->Append({nullptr, kept.data(), 0, kept.size()});
    nv.id = IdOfBytes(kept.data(), kept.size());
    a.versions.push_back(std::move(nv));
  }
}

// The thread uses members of this object, and destroying a std::thread that is still joinable ends
// the program.
UndoWork::~UndoWork() { JoinNowHasher(); }

void UndoWork::JoinNowHasher() {
  // Callers arriving together wait here until the first has joined, then find nothing left to
  // join. After that nowIds_ can be read without the lock.
  const std::lock_guard<std::mutex> hold(nowHasherJoin_);
  if (nowHasher_.joinable()) nowHasher_.join();
}

void UndoWork::HashNowBeside() {
  std::vector<std::string> spellings;
  for (const Affected& a : files_) {
    const Touch& newest = a.touches.back();
    const std::string& nowAs = entry(newest.entry).files[newest.file].relative;
    // Two files with the same spelling are hashed once; emplace reports false for the second.
    if (nowIds_.emplace(nowAs, std::make_pair(std::nullopt, nullptr)).second) spellings.push_back(nowAs);
  }
  // The map does not change shape from here: each thread writes its own node.
  std::vector<std::pair<std::optional<ContentId>, std::exception_ptr>*> results;
  for (const std::string& s : spellings) results.push_back(&nowIds_.at(s));
  // Captures the lists by value, since the thread runs on after this function has returned.
  auto hash = [this, spellings, results] {
    // A whole file each, from the page cache mostly: a few at once.
    const size_t most = sizeof(void*) < 8 ? 4 : 8;
    ParallelFor(spellings.size(), std::min<size_t>(most, std::max(1u, std::thread::hardware_concurrency())),
                [&](size_t k) {
                  try {
                    results[k]->first = IdNow(game_ + spellings[k], host_);
                  } catch (...) {
                    results[k]->second = std::current_exception();
                  }
                });
  };
  try {
    nowHasher_ = std::thread(hash);
  } catch (const std::exception&) {
    nowIds_.clear();  // no thread to be had: CheckNow hashes them itself
  }
}

std::optional<ContentId> UndoWork::IdNowOf(const std::string& nowAs) {
  // The join must come before the lookup, as the thread may still be writing the values.
  JoinNowHasher();
  const auto it = nowIds_.find(nowAs);
  // Reached when no hashing was asked for, when its thread could not start, or for a spelling that
  // was not collected.
  if (it == nowIds_.end()) return IdNow(game_ + nowAs, host_);
  if (it->second.second) std::rethrow_exception(it->second.second);
  return it->second.first;
}

std::string UndoWork::EntryLabel() const {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", history_[n_].number);
  return std::string(kHistoryFolderName) + "\\" + name;
}

const Affected* UndoWork::ArchiveOfIndex(const std::string& indexKey) const {
  for (const Affected& a : files_) {
    if (a.kind == PlannedFileKind::kArchive && HistoryFileKey(BigArchive::HeaderIndexPath(a.relative)) == indexKey)
      return &a;
  }
  return nullptr;
}

const std::vector<ChainEntry>& UndoWork::ArchiveAt(const Affected* a, size_t entry) const {
  if (a == nullptr) throw HistoryError(EntryLabel(), "an index file of it belongs to no archive it wrote");
  const std::vector<ChainEntry>* at = &a->baseEntries;
  // Relies on versions being in install order, the last one not after `entry` winning. With
  // versions by installs 4 and 7, asking for 6 gives that of 4, 9 gives that of 7, and 3 gives the
  // directory before the undone install.
  for (const NewVersion& v : a->versions) {
    if (v.entry <= entry) at = &v.entries;
  }
  return *at;
}

// Lower goes first. Put in this order, an undo cut off midway has an archive done only after the
// indexes and table made from it, so Trace does not need the directory of an archive it skips.
int PutOrder(PlannedFileKind k) {
  switch (k) {
    case PlannedFileKind::kFileTable: return 0;
    case PlannedFileKind::kHeaderIndex: return 1;
    case PlannedFileKind::kLooseFile: return 2;
    case PlannedFileKind::kArchive: return 3;
  }
  return 4;
}

// The number is an install's own label and the result its index, which is what UndoWork takes as
// n.
size_t FindEntry(const std::vector<FoundEntry>& history, int number, const std::string& game) {
  for (size_t i = 0; i < history.size(); ++i) {
    if (history[i].number == number) return i;
  }
  throw HistoryError(game + kHistoryFolderName, "holds no install #" + std::to_string(number) +
                                                    " (`history` lists the installs there are)");
}

void RequireSoundFrom(const std::vector<FoundEntry>& history, size_t n) {
  for (size_t i = n; i < history.size(); ++i) {
    const FoundEntry& f = history[i];
    // Tested before the state, so `entry` is followed only where no damage was noted. Entries
    // before n are not looked at.
    if (!f.damage.empty()) throw HistoryError(f.journalPath, WhyUnusable(f) + "; nothing was done");
    if (f.entry->state != HistoryState::kDone)
      throw HistoryError(f.journalPath, "the install is not finished; nothing was done");
  }
}

}  // namespace zorbin::history
