#include "history/restorer.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/parallel_for.h"
#include "platform/source_file.h"
#include "text/printable.h"

namespace zorbin::history {
namespace {

constexpr size_t kLayoutLimit = 64u << 20;

const char* const kNotAsBefore =
    "the restored file would not be the file as it was before the install (the restore data does not fit it); "
    "nothing was replaced";

RestoreLayout LayoutOf(const BigRecord& record, const std::string& name) {
  const std::vector<uint8_t> bytes = record.data.ReadAll(kLayoutLimit);
  return ParseLayout(bytes.data(), bytes.size(), name);
}

// Puts the file in place only when it is the file as it was before the
// install: restore data that does not fit never replaces anything.
void ReplaceWhenAsBefore(AtomicFile& out, const ContentId& before) {
  if (!(out.Finish() == before)) throw HistoryError(out.target(), kNotAsBefore);
  out.Commit();
}

// The files a restore makes at once: each a copy of its own, the buffers of
// a few in memory. A 32-bit process keeps to fewer.
size_t MakeThreads(size_t files) {
  const size_t most = sizeof(void*) < 8 ? 3 : 4;
  return std::max<size_t>(1, std::min<size_t>({files, most, std::max(1u, std::thread::hardware_concurrency())}));
}

// The id of an archive the restore copies pieces of, taken as the copy reads
// them: the pieces copied, and between them the bytes it leaves (the install's
// new entries, its directory), read from the same file in order. The archive
// is so read once whatever the order of the pieces (one out of order is read
// again).
class IdAsCopied : public AtomicWriteObserver {
 public:
  explicit IdAsCopied(const SourceFile& file) : file_(file) {}

  void Copied(const SourceFile& from, uint64_t offset, const uint8_t* bytes, size_t count) override {
    if (&from != &file_ || offset + count <= at_) return;
    if (offset > at_) HashUpTo(offset);
    const size_t skip = static_cast<size_t>(at_ - offset);
    hasher_.Update(bytes + skip, count - skip);
    at_ = offset + count;
  }

  ContentId Finish() {
    HashUpTo(file_.size());
    return hasher_.Finish();
  }

 private:
  void HashUpTo(uint64_t to) {
    constexpr size_t kBlock = 1 << 20;
    if (block_.empty()) block_.resize(kBlock);
    while (at_ < to) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, to - at_));
      if (file_.ReadAt(at_, block_.data(), n) != n)
        throw FileError(file_.path(), "cannot read: the file is shorter than it was");
      hasher_.Update(block_.data(), n);
      at_ += n;
    }
  }

  const SourceFile& file_;
  ContentHasher hasher_;
  std::vector<uint8_t> block_;
  uint64_t at_ = 0;
};

}  // namespace

void Restorer::Check(bool strict, bool asItCopies) {
  const std::string name = EntryName(found_.number);
  try {
    if (!PathExists(found_.restorePath, host_))
      throw HistoryError(name, "its restore data " + found_.restorePath + " is missing");
    if (!(IdOfFile(found_.restorePath, host_) == entry_.restore))
      throw HistoryError(name, "its restore data " + found_.restorePath +
                                   " is not the one the journal describes (damaged or changed)");
    restore_ = BigArchive::Open(found_.restorePath, host_);
    for (size_t k = 0; k < entry_.files.size(); ++k) CheckKept(k);
  } catch (const HistoryError&) {
    throw;
  } catch (const Error& e) {
    throw HistoryError(name, std::string("its restore data cannot be used: ") + e.what());
  }
  // Room for every file it may put back, made before the first is put in
  // place: one flush of them all, and each archive read once.
  uint64_t together = kSpaceMargin;
  for (const HistoryFile& f : entry_.files) {
    if (!f.beforePending && f.sameAs < 0 && !f.written.empty() && f.before) together += f.before->length;
  }
  const std::optional<uint64_t> free = FreeBytes(gameFolder_, host_);
  together_ = !free || *free >= together;
  std::string changed;
  actions_.assign(entry_.files.size(), false);
  checkedAsCopied_.assign(entry_.files.size(), false);
  entriesNow_.assign(entry_.files.size(), std::nullopt);
  for (size_t k = 0; k < entry_.files.size(); ++k) {
    if (progress_) progress_->Advance();
    const HistoryFile& f = entry_.files[k];
    const std::string path = gameFolder_ + f.relative;
    if (f.beforePending) continue;  // never replaced (no "wrote" line): as it was
    if (f.sameAs >= 0) continue;    // its writes are the earlier line's
    // An archive as the install left it is one the restore reads pieces of;
    // one that is not fails the check in the same pass, before anything is
    // put in place.
    const bool later = asItCopies && strict && together_ && f.keep == HistoryKeep::kPieces && f.before &&
                       !f.written.empty() && !(f.written.back() == *f.before);
    std::optional<ContentId> now;
    try {
      if (later && PathExists(path, host_)) {
        checkedAsCopied_[k] = actions_[k] = true;
        continue;
      }
      now = IdNow(path, host_);
    } catch (const Error& e) {
      // Held open by the running game, say: a refusal before anything
      // changed, with the cause's advice.
      throw HistoryError(path, std::string("cannot be read to check it, so nothing was changed: ") + e.cause(),
                         e.kind(), e.code());
    }
    auto is = [&](const std::optional<ContentId>& id) { return now.has_value() == id.has_value() && (!now || *now == *id); };
    bool known;
    if (strict) {
      known = f.written.empty() ? is(f.before) : is(f.written.back());
      actions_[k] = !f.written.empty() && !is(f.before);
    } else {
      bool wrote = false;
      for (const ContentId& w : f.written) wrote = wrote || is(w);
      known = is(f.before) || wrote;
      actions_[k] = !is(f.before) && wrote;
    }
    if (!known) changed += "\n  " + Printable(path);
  }
  if (!changed.empty())
    throw HistoryError(name, std::string("files were changed since that install by something else, so it "
                                         "cannot be taken back (nothing was written):") +
                                 changed);
  for (size_t k = 0; k < entry_.files.size(); ++k) {
    if (!actions_[k]) continue;
    try {
      CheckLayoutFits(k);
    } catch (const HistoryError&) {
      // A layout that does not fit an archive left unchecked may be an
      // archive changed since: that is what to say then.
      if (checkedAsCopied_[k]) Recheck(strict);
      throw;
    }
  }
}

void Restorer::Recheck(bool strict) {
  Progress* const progress = std::exchange(progress_, nullptr);  // its steps were taken
  try {
    Check(strict, false);
  } catch (...) {
    progress_ = progress;
    throw;
  }
  progress_ = progress;
}

void Restorer::CheckRestorable() {
  std::vector<PutBack> files;
  uint64_t largest = 0;
  for (size_t k = 0; k < entry_.files.size(); ++k) {
    if (!actions_[k]) continue;
    const HistoryFile& f = entry_.files[k];
    const std::string path = gameFolder_ + f.relative;
    files.push_back({path, PathExists(path, host_),
                     f.before ? std::optional<uint64_t>(f.before->length) : std::nullopt});
    if (f.before) largest = std::max(largest, f.before->length);
  }
  std::string advice;
  if (const std::string problems = WhyNotPutBack(gameFolder_, host_, files, largest + kSpaceMargin, &advice);
      !problems.empty())
    throw UndoBlockedError(EntryName(found_.number), problems, advice);
}

void Restorer::CheckRoom() {
  uint64_t largest = 0;
  for (size_t k = 0; k < entry_.files.size(); ++k) {
    if (actions_[k] && entry_.files[k].before) largest = std::max(largest, entry_.files[k].before->length);
  }
  if (const std::optional<uint64_t> free = FreeBytes(gameFolder_, host_); free && *free < largest)
    throw HistoryError(EntryName(found_.number),
                       "its roll-back puts back a file of " + std::to_string(largest) + " bytes, and only " +
                           std::to_string(*free) + " bytes are free in " + Printable(gameFolder_) +
                           "; nothing was written (make room, then run zorbin again)",
                       ErrorKind::kDiskFull);
}

bool Restorer::Restore() {
  if (!together_) {
    for (size_t k = entry_.files.size(); k-- > 0;) {
      if (progress_) progress_->Advance();
      if (actions_[k]) RestoreFile(k);
    }
    restore_.reset();
    return true;
  }
  // Every file made and checked, then flushed to disk; then all renamed into
  // place and their folders flushed once; the files the install made go
  // last. The files are made a few at a time, each on a thread of its own:
  // the copies share nothing, and two archives copied side by side take
  // little longer than the larger alone. Each is sealed (its buffer let go,
  // its disk writes begun) as soon as it is made, while the others are
  // still being copied, and taken into the batch in the order of the files
  // once its group is made: memory stays that of a few files whatever their
  // number.
  AtomicBatch batch;
  std::vector<std::string> made;
  std::vector<size_t> toMake;
  for (size_t k = entry_.files.size(); k-- > 0;) {
    if (!actions_[k]) {
      if (progress_) progress_->Advance();
    } else if (!entry_.files[k].before) {
      if (progress_) progress_->Advance();
      made.push_back(gameFolder_ + entry_.files[k].relative);
    } else {
      toMake.push_back(k);
    }
  }
  const size_t threads = MakeThreads(toMake.size());
  for (size_t first = 0; first < toMake.size(); first += threads) {
    const size_t count = std::min(threads, toMake.size() - first);
    std::vector<std::unique_ptr<AtomicFile>> files(count);
    std::vector<std::exception_ptr> errors(count);
    // The largest first, and a thread only for each file worth one (a
    // thread's start costs about a millisecond under Wine): the small files
    // go to whichever thread is done first.
    std::vector<size_t> bySize(count);
    for (size_t i = 0; i < count; ++i) bySize[i] = i;
    auto length = [&](size_t i) { return entry_.files[toMake[first + i]].before->length; };
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return length(a) > length(b); });
    constexpr uint64_t kWorthAThread = 1 << 20;
    const size_t workers = static_cast<size_t>(std::max<std::ptrdiff_t>(
        1, std::count_if(bySize.begin(), bySize.end(), [&](size_t i) { return length(i) >= kWorthAThread; })));
    ParallelFor(count, workers, [&](size_t j) {
      const size_t i = bySize[j];
      try {
        files[i] = MakeFile(toMake[first + i]);
        if (files[i]) files[i]->Seal();
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
    for (size_t i = 0; i < count; ++i) {
      if (errors[i]) std::rethrow_exception(errors[i]);
    }
    for (size_t i = 0; i < count; ++i) {
      if (progress_) progress_->Advance();
      const HistoryFile& f = entry_.files[toMake[first + i]];
      if (!files[i]) {
        batch.Abandon();
        restore_.reset();
        return false;
      }
      if (!(batch.Add(*files[i]) == *f.before)) throw HistoryError(gameFolder_ + f.relative, kNotAsBefore);
    }
    // Each group to disk as soon as it is made: flushing them all at the
    // end was measured slower on ext4 (the first flush then waits for every
    // file's blocks at once).
    batch.Flush();
  }
  batch.Rename();
  for (const std::string& path : made) RemoveFileDurably(path, host_);
  restore_.reset();
  return true;
}

const BigRecord* Restorer::RestoreRecord(size_t k, RestorePart part) const {
  const BigRecord* r = FindRestoreRecord(*restore_, k, part);
  if (r == nullptr)
    throw HistoryError(EntryName(found_.number), "its restore data lacks \"" + RestoreRecordName(k, part) + "\"");
  return r;
}

void Restorer::CheckKept(size_t k) {
  const HistoryFile& f = entry_.files[k];
  if (!f.written.empty() && f.before && f.keep == HistoryKeep::kNothing)
    throw HistoryError(EntryName(found_.number), "it keeps nothing of \"" + Printable(f.relative) + "\"");
  if (f.keep == HistoryKeep::kWhole) {
    if (!f.before || RestoreRecord(k, RestorePart::kWhole)->data.length() != f.before->length)
      throw HistoryError(EntryName(found_.number), "its copy of \"" + Printable(f.relative) + "\" has the wrong length");
  } else if (f.keep == HistoryKeep::kPieces && !f.beforePending) {
    const RestoreLayout l = LayoutOf(*RestoreRecord(k, RestorePart::kLayout), EntryName(found_.number));
    if (!f.before || l.oldLength != f.before->length ||
        RestoreRecord(k, RestorePart::kBytes)->data.length() != l.KeptBytes())
      throw HistoryError(EntryName(found_.number), "its pieces of \"" + Printable(f.relative) + "\" do not fit together");
  }
}

void Restorer::CheckLayoutFits(size_t k) {
  const HistoryFile& f = entry_.files[k];
  if (f.keep != HistoryKeep::kPieces || !f.before) return;
  const std::string path = gameFolder_ + f.relative;
  const RestoreLayout layout = LayoutOf(*RestoreRecord(k, RestorePart::kLayout), EntryName(found_.number));
  // Where each entry's data lies, read with the checks of BigArchive::Open
  // but without keeping the records (thousands of allocations).
  struct Where : BigDirectoryVisitor {
    void Header(const BigHeader&) override {}
    void Entry(int32_t, const std::string&, int32_t offset, int32_t size) override {
      entries.emplace_back(static_cast<uint64_t>(offset), static_cast<uint64_t>(size));
    }
    std::vector<std::pair<uint64_t, uint64_t>> entries;
  } where;
  std::vector<std::pair<uint64_t, uint64_t>>& entries = where.entries;
  uint64_t length = 0;
  try {
    const std::shared_ptr<SourceFile> now = SourceFile::Open(path, host_);
    BigArchive::ReadDirectory(*now, where);
    length = now->size();
  } catch (const Error& e) {
    throw HistoryError(path, std::string("cannot be read to check it, so nothing was changed: ") + e.cause(),
                       e.kind(), e.code());
  }
  std::set<uint32_t> used;
  uint64_t taken = 0;
  for (const RestoreSegment& s : layout.segments) {
    if (!s.fromEntry) continue;
    if (s.position >= entries.size() || s.offset > entries[s.position].second ||
        s.length > entries[s.position].second - s.offset || !used.insert(s.position).second ||
        s.length > length - std::min(length, taken))
      throw HistoryError(EntryName(found_.number),
                         "its layout of \"" + Printable(f.relative) + "\" asks for more of the archive than it "
                         "holds (" + std::to_string(length) + " bytes, " + std::to_string(entries.size()) +
                         " entries): damaged or made by hand; nothing was written");
    taken += s.length;
  }
  entriesNow_[k] = std::move(entries);
}

void Restorer::RestoreFile(size_t k) {
  const HistoryFile& f = entry_.files[k];
  if (!f.before) {
    RemoveFileDurably(gameFolder_ + f.relative, host_);
    return;
  }
  const std::unique_ptr<AtomicFile> out = MakeFile(k);
  if (!out) throw HistoryError(gameFolder_ + f.relative, kNotAsBefore);  // checked as copied only together
  ReplaceWhenAsBefore(*out, *f.before);
}

std::unique_ptr<AtomicFile> Restorer::MakeFile(size_t k) const {
  const HistoryFile& f = entry_.files[k];
  const std::string path = gameFolder_ + f.relative;
  if (f.keep == HistoryKeep::kWhole) {
    const BigRecord* whole = RestoreRecord(k, RestorePart::kWhole);
    auto out = std::make_unique<AtomicFile>(path, host_);
    whole->data.WriteTo(*out);
    return out;
  }
  const RestoreLayout layout = LayoutOf(*RestoreRecord(k, RestorePart::kLayout), path);
  const uint64_t bytesAt = static_cast<uint64_t>(RestoreRecord(k, RestorePart::kBytes)->offset);
  // Where each entry's data lies in the archive as it is now (as the check
  // read it: what the copy reads is checked as it is read).
  std::vector<std::pair<uint64_t, uint64_t>> read;
  if (!entriesNow_[k]) {
    const std::unique_ptr<BigArchive> now = BigArchive::Open(path, host_);
    for (const auto& r : now->records)
      read.emplace_back(static_cast<uint64_t>(r->offset), static_cast<uint64_t>(r->size));
  }
  const std::vector<std::pair<uint64_t, uint64_t>>& entries = entriesNow_[k] ? *entriesNow_[k] : read;
  const std::shared_ptr<SourceFile> current = SourceFile::Open(path, host_);
  const std::shared_ptr<SourceFile> kept = SourceFile::Open(found_.restorePath, host_);
  auto out = std::make_unique<AtomicFile>(path, host_);
  std::optional<IdAsCopied> now;
  if (checkedAsCopied_[k]) {
    now.emplace(*current);
    out->Observe(&*now);
  }
  // Neighbouring pieces from one file go out as one copy.
  const SourceFile* runFile = nullptr;
  uint64_t runStart = 0, runLength = 0;
  auto flush = [&] {
    if (runLength > 0) out->CopyFrom(*runFile, runStart, runLength);
    runLength = 0;
  };
  auto copy = [&](const SourceFile& from, uint64_t at, uint64_t n) {
    if (runLength > 0 && runFile == &from && runStart + runLength == at) {
      runLength += n;
      return;
    }
    flush();
    runFile = &from;
    runStart = at;
    runLength = n;
  };
  uint64_t consumed = 0;
  for (const RestoreSegment& s : layout.segments) {
    if (!s.fromEntry) {
      copy(*kept, bytesAt + consumed, s.length);
      consumed += s.length;
      continue;
    }
    if (s.position >= entries.size() || s.offset > entries[s.position].second ||
        s.length > entries[s.position].second - s.offset)
      throw HistoryError(path, "no longer holds entry " + std::to_string(s.position) +
                                   " as the install left it, so it cannot be restored");
    copy(*current, entries[s.position].first + s.offset, s.length);
  }
  flush();
  out->Observe(nullptr);
  if (now && !(now->Finish() == f.written.back())) return nullptr;
  // The files it was copied from close here, before it is put in place (a
  // file open cannot be replaced on Windows).
  return out;
}

}  // namespace zorbin::history
