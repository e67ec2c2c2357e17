#include "history/game_transaction.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "history/game_lock.h"
#include "history/history_internal.h"
#include "history/restore_records.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "platform/resolved_path.h"
#include "platform/source_file.h"

namespace zorbin {

using namespace history;

uint64_t SpaceNeeded(const InstallPlan& plan, const BigArchive& pack) {
  uint64_t packBytes = 0, largest = 0, kept = 0;
  for (const auto& r : pack.records) packBytes += static_cast<uint64_t>(r->size);
  for (const PlannedFile& f : plan.files) {
    if (!f.written) continue;
    std::error_code ec;
    const uint64_t now = f.existsNow ? std::filesystem::file_size(HostPath(f.path, plan.host), ec) : 0;
    const uint64_t size = ec ? 0 : now;
    // An archive grows by at most the pack; what is kept whole is copied to
    // the restore data.
    if (f.keep == PlannedKeep::kWhole) kept += size;
    largest = std::max(largest, f.kind == PlannedFileKind::kArchive ? size + packBytes : std::max(size, packBytes));
  }
  return largest + kept + packBytes + kSpaceMargin;
}

std::optional<std::string> SpaceShortfall(const InstallPlan& plan, const BigArchive& pack) {
  const uint64_t needed = SpaceNeeded(plan, pack);
  const std::optional<uint64_t> free = FreeBytes(plan.gameFolder, plan.host);
  if (!free || *free >= needed) return std::nullopt;
  auto megabytes = [](uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return std::string(text);
  };
  return "it needs " + megabytes(needed) + " (temp files and the install history), " + megabytes(*free) +
         " are free";
}

namespace {

// Files waiting at most, each holding a few open handles.
constexpr size_t kMostWaiting = 64;

// The hash of an archive as it was, taken as the first rewrite reads it: the
// unchanged entries that the rewrite copies, and between them the pieces the
// restore data keeps (the replaced entries, the directory, any gaps), read
// again from the same ranges of the old file in bounded blocks, so that memory
// does not grow with what a pack replaces. All of it is fed in file order.
// When the copies do not come in file order (an archive whose data areas
// overlap or run against its directory), the old file is read once more
// instead.
class PendingBefore : public AtomicWriteObserver {
 public:
  struct Range {
    uint64_t at;  // in the old file
    uint64_t length;
  };
  PendingBefore(std::string path, const HostContext& host, uint64_t oldLength, std::vector<Range> ranges)
      : path_(std::move(path)), host_(host), oldLength_(oldLength), ranges_(std::move(ranges)) {}

  void Copied(const SourceFile& from, uint64_t offset, const uint8_t* bytes, size_t count) override {
    if (failed_ || !IsTheArchive(from)) return;
    Advance();
    if (offset + count <= at_) return;  // bytes already fed (an entry also kept as a piece)
    if (offset > at_) {
      failed_ = true;
      return;
    }
    const size_t skip = static_cast<size_t>(at_ - offset);
    hasher_.Update(bytes + skip, count - skip);
    at_ = offset + count;
    Advance();
  }

  // The archive as it was; the old file must still be in place.
  ContentId Finish() {
    Advance();
    old_.reset();
    if (!failed_ && at_ == oldLength_) return hasher_.Finish();
    return IdOfFile(path_, host_);
  }
  // Lets go of the old file (Windows cannot replace it while it is open).
  void Release() { old_.reset(); }

 private:
  // Whether `from` is the old archive itself (and not the pack, say); decided
  // once per source file: copies alternate between the pack and the archive,
  // and a resolution looks at every folder on the way.
  bool IsTheArchive(const SourceFile& from) {
    if (&from == lastSource_) return lastWasArchive_;
    lastSource_ = &from;
    auto [known, fresh] = sources_.try_emplace(from.path());
    if (fresh) {
      // The archive's own path, as the rewrite names its source, needs no
      // resolution (each is several round trips through Wine's server).
      const bool samePath = from.path() == path_ && from.host().winePrefix == host_.winePrefix &&
                            from.host().codePage == host_.codePage;
      known->second = from.size() == oldLength_ && (samePath || ResolvedPath(from.path(), from.host()) == Resolved());
    }
    lastWasArchive_ = known->second;
    return lastWasArchive_;
  }
  const std::string& Resolved() {
    if (resolved_.empty()) resolved_ = ResolvedPath(path_, host_);
    return resolved_;
  }
  // Feeds the kept pieces that start at (or reach past) the position reached.
  void Advance() {
    while (next_ < ranges_.size() && ranges_[next_].at <= at_) {
      const Range& r = ranges_[next_++];
      if (r.at + r.length <= at_) continue;
      if (!HashOld(at_, r.at + r.length)) {
        failed_ = true;
        return;
      }
      at_ = r.at + r.length;
    }
  }
  // Hashes the old file's bytes [from, to); false when it cannot be read.
  bool HashOld(uint64_t from, uint64_t to) {
    constexpr size_t kBlock = 1 << 20;
    try {
      if (old_ == nullptr) old_ = SourceFile::Open(path_, host_);
      if (old_->size() != oldLength_) return false;
      if (block_.empty()) block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, to - from)));
      while (from < to) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block_.size(), to - from));
        if (old_->ReadAt(from, block_.data(), n) != n) return false;
        hasher_.Update(block_.data(), n);
        from += n;
      }
    } catch (const Error&) {
      return false;  // Finish reads the whole file and says why
    }
    return true;
  }

  std::string path_;
  HostContext host_;
  std::string resolved_;                // path_ resolved, when first needed
  std::map<std::string, bool> sources_;  // IsTheArchive's answers by path
  uint64_t oldLength_;
  std::vector<Range> ranges_;
  std::shared_ptr<SourceFile> old_;  // opened when a kept piece is first hashed
  std::vector<uint8_t> block_;
  size_t next_ = 0;
  uint64_t at_ = 0;
  bool failed_ = false;
  ContentHasher hasher_;
  const SourceFile* lastSource_ = nullptr;
  bool lastWasArchive_ = false;
};


// The pack's id, worked out on a thread of its own while Begin reads the
// archives and writes the restore data (hashing a pack of 20 MB takes about
// as long as all the rest of Begin); needed only by the journal. A thread of
// its own rather than std::async (see undo_commit.cpp). Should no thread be
// had, Get hashes the pack itself.
class PackId {
 public:
  PackId(const std::string& path, const HostContext& host) : path_(path), host_(host) {
    try {
      thread_ = std::thread([this] {
        try {
          id_ = IdOfFile(path_, host_);
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
    }
  }
  PackId(const PackId&) = delete;
  PackId& operator=(const PackId&) = delete;
  ~PackId() {
    if (thread_.joinable()) thread_.join();
  }
  // Raises what the hashing raised.
  ContentId Get() {
    if (!thread_.joinable() && !id_ && !failure_) return IdOfFile(path_, host_);
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return *id_;
  }

 private:
  std::string path_;
  HostContext host_;
  std::optional<ContentId> id_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Replace for one file of the plan.
class PlannedReplacer : public FileReplacer {
 public:
  PlannedReplacer(GameTransaction& transaction, size_t file) : transaction_(transaction), file_(file) {}
  void Opened(AtomicFile& file) override { transaction_.Opened(file_, file); }
  void Replace(AtomicFile& file) override { transaction_.Replace(file_, file); }
  void Reading() override { transaction_.Reading(file_); }
  std::optional<std::string> Waiting(const std::string& path) override { return transaction_.Waiting(path); }

 private:
  GameTransaction& transaction_;
  size_t file_;
};

// Puts the restore data in place and keeps its id.
class IdKeepingReplacer : public FileReplacer {
 public:
  void Replace(AtomicFile& file) override {
    id = file.Finish();
    file.Commit();
  }
  ContentId id;
};

}  // namespace

class GameTransaction::Impl {
 public:
  std::shared_ptr<GameLock> lock;
  std::string gameFolder;
  HostContext host;
  const InstallPlan* plan = nullptr;
  FoundEntry found;
  HistoryEntry entry;
  bool begun = false;
  std::map<size_t, PendingBefore> pending;  // by file
  std::deque<PlannedReplacer> replacers;    // by file
  // The files written and not yet in place (step 3 in game_transaction.h),
  // and the plan's file of each.
  AtomicBatch waiting;
  std::vector<size_t> waitingFiles;
  std::map<size_t, std::string> resolved;  // ResolvedPath of a plan's file, once asked
  std::mutex resolving;                    // over `resolved`

  // Steps 4 to 6: the waiting files flushed, the journal's "wrote" lines,
  // the renames.
  void PutInPlace() {
    if (waiting.empty()) return;
    waiting.Flush();
    SaveJournal();
    waiting.Rename();
    waitingFiles.clear();
  }

  void SaveJournal() {
    try {
      WriteJournal(found.journalPath, host, entry);
    } catch (const Error& e) {
      throw HistoryError(found.journalPath, "the install history's journal cannot be written: " + e.cause(),
                         e.kind(), e.code());
    }
  }
};

GameTransaction::GameTransaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GameTransaction::~GameTransaction() = default;

std::unique_ptr<GameTransaction> GameTransaction::Open(const std::string& gameFolder, const HostContext& host,
                                                       std::optional<std::string>* note) {
  auto impl = std::make_unique<Impl>();
  impl->gameFolder = gameFolder;
  impl->host = host;
  impl->lock = GameLock::Take(gameFolder, host, GameLock::Mode::kCreate);
  std::optional<std::string> finished = FinishInterrupted(gameFolder, host);
  if (note) *note = std::move(finished);
  return std::unique_ptr<GameTransaction>(new GameTransaction(std::move(impl)));
}

FileReplacer& GameTransaction::For(int plannedFile) {
  if (plannedFile < 0 || static_cast<size_t>(plannedFile) >= impl_->replacers.size())
    throw HistoryError(impl_->gameFolder, "the install wrote a file it had not planned to write");
  return impl_->replacers[static_cast<size_t>(plannedFile)];
}

void GameTransaction::Opened(size_t k, AtomicFile& file) {
  auto p = impl_->pending.find(k);
  if (p != impl_->pending.end()) file.Observe(&p->second);
}

void GameTransaction::Replace(size_t k, AtomicFile& file) {
  HistoryFile& f = impl_->entry.files.at(k);
  if (f.before && f.keep == HistoryKeep::kNothing)
    throw HistoryError(file.target(), "cannot be written: the install keeps nothing to restore it with");
  // A batch holds a few open files each: a pack of many loose files is put
  // in place a batch at a time.
  if (impl_->waiting.size() >= kMostWaiting) impl_->PutInPlace();
  const ContentId written = impl_->waiting.Add(file);
  impl_->waitingFiles.push_back(k);
  if (f.beforePending) {
    // The old archive is still in place: its state before is complete now.
    auto p = impl_->pending.find(k);
    f.before = p->second.Finish();
    f.beforePending = false;
    impl_->pending.erase(p);
  }
  f.written.push_back(written);
}

void GameTransaction::Reading(size_t k) {
  const std::vector<size_t>& w = impl_->waitingFiles;
  if (std::find(w.begin(), w.end(), k) != w.end()) impl_->PutInPlace();
}

std::optional<std::string> GameTransaction::Waiting(const std::string& path) {
  Impl& impl = *impl_;
  if (impl.waiting.empty() || impl.plan == nullptr) return std::nullopt;
  const std::string wanted = ResolvedPath(path, impl.host);
  // The file table builder asks from several threads at once; the files
  // waiting do not change meanwhile, only what is known of them.
  std::lock_guard<std::mutex> guard(impl.resolving);
  // The newest version, should a file wait twice.
  for (size_t i = impl.waitingFiles.size(); i-- > 0;) {
    const size_t k = impl.waitingFiles[i];
    auto [known, fresh] = impl.resolved.try_emplace(k);
    if (fresh) known->second = ResolvedPath(impl.plan->files.at(k).path, impl.host);
    if (known->second == wanted) return impl.waiting[i].temp_path();
  }
  return std::nullopt;
}

void GameTransaction::Begin(const InstallPlan& plan, const std::string& packPath) {
  Impl* impl = impl_.get();
  impl->plan = &plan;
  const std::string& game = plan.gameFolder;
  const HostContext& host = impl->host;
  const std::string historyFolder = game + kHistoryFolderName;

  HistoryEntry& e = impl->entry;
  e.time = UtcNow();
  const size_t slash = packPath.find_last_of("/\\");
  e.packName = slash == std::string::npos ? packPath : packPath.substr(slash + 1);
  e.packPath = AbsolutePath(packPath, host);
  e.packTitle = PackTitleOf(e.packPath, host);
  PackId packId(packPath, host);
  e.process = CurrentProcessId();
  for (const PlannedRecord& r : plan.records) {
    if (r.action == PlanAction::kAdd) ++e.added;
    if (r.action == PlanAction::kReplace) ++e.replaced;
    if (r.action == PlanAction::kLooseFile) ++e.loose;
  }

  // Which original entries of each archive the records replace.
  std::vector<std::set<int>> replaced(plan.files.size());
  for (const PlannedRecord& r : plan.records) {
    if (r.file >= 0 && r.action == PlanAction::kReplace && r.replacedPosition >= 0)
      replaced[static_cast<size_t>(r.file)].insert(r.replacedPosition);
  }

  std::unique_ptr<BigArchive> restore = BigArchive::Create("", host);
  for (size_t k = 0; k < plan.files.size(); ++k) {
    const PlannedFile& pf = plan.files[k];
    HistoryFile f;
    f.kind = pf.kind;
    f.relative = pf.relative;
    impl->replacers.emplace_back(*this, k);
    if (pf.existsNow && !pf.written && pf.kind == PlannedFileKind::kArchive) {
      // Never written (it does not open: the run stops there).
      f.before = IdOfFile(pf.path, host);
    } else if (pf.existsNow && pf.written) {
      if (!PathExists(pf.path, host)) throw HistoryError(pf.path, "changed while the install was being planned");
      const std::shared_ptr<SourceFile> old = SourceFile::Open(pf.path, host);
      if (pf.keep == PlannedKeep::kPieces) {
        f.keep = HistoryKeep::kPieces;
        std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept;
        {
          const std::unique_ptr<BigArchive> a = BigArchive::Open(pf.path, host);
          if (a->RecordCount() != pf.originalCount)
            throw HistoryError(pf.path, "changed while the install was being planned");
          for (int i = 0; i < a->RecordCount(); ++i) {
            const BigRecord& r = *a->RecordAt(i);
            if (!replaced[k].contains(i) && r.size > 0)
              kept.emplace_back(static_cast<uint32_t>(i), static_cast<uint64_t>(r.offset),
                                static_cast<uint64_t>(r.size));
          }
        }
        const RestoreLayout layout = PlanLayout(old->size(), std::move(kept));
        // The kept bytes stay ranges of the old file: the restore data copies
        // them in blocks as it is written, and the archive's hash reads them
        // again when the rewrite reaches them.
        std::vector<RecordData::Span> spans;
        std::vector<PendingBefore::Range> ranges;
        uint64_t at = 0;
        for (const RestoreSegment& s : layout.segments) {
          if (!s.fromEntry && s.length > 0) {
            spans.push_back({at, s.length});
            ranges.push_back({at, s.length});
          }
          at += s.length;
        }
        RecordData bytes = RecordData::Ranges(old, spans);
        if (bytes.length() != layout.KeptBytes() || bytes.length() > BigArchive::kMaxSize)
          throw HistoryError(pf.path, "changed while the install was being planned");
        AddPiecesRecords(*restore, k, layout, std::move(bytes));
        impl->pending.emplace(std::piecewise_construct, std::forward_as_tuple(k),
                              std::forward_as_tuple(pf.path, host, old->size(), std::move(ranges)));
        f.beforePending = true;
      } else {
        {
          // Copied in blocks as the restore data is written, never held
          // whole: a loose file may overwrite an archive of any size.
          f.keep = HistoryKeep::kWhole;
          f.before = IdOfFile(pf.path, host);
          if (old->size() != f.before->length)
            throw FileError(pf.path, "cannot read: the file changed while it was kept");
          AddWholeRecord(*restore, k, RecordData::Range(old, 0, old->size()));
        }
      }
    }
    e.files.push_back(std::move(f));
  }
  CreateFolderDurably(historyFolder, host);
  int number = 1;
  for (const FoundEntry& f : ReadHistory(game, host)) number = std::max(number, f.number + 1);
  // Counted on from the newest entry, never wrapped round to an older one.
  if (number > kLastEntryNumber)
    throw HistoryError(EntryName(kLastEntryNumber), "the newest entry of the install history has the highest number "
                       "an entry can have, so no install can be numbered after it; undo it (or remove its files "
                       "from " + historyFolder + ") to go on. Nothing was changed");
  impl->found.number = number;
  impl->found.journalPath = EntryStem(game, number) + kJournalExtension;
  impl->found.restorePath = EntryStem(game, number) + kRestoreExtension;
  restore->path = impl->found.restorePath;
  IdKeepingReplacer restoreWriter;
  if (!restore->Save(restoreWriter)) {
    const std::optional<Error>& failure = restore->LastFailure();
    if (failure) throw HistoryError(impl->found.restorePath, failure->cause(), failure->kind(), failure->code());
    throw HistoryError(impl->found.restorePath, restore->LastError());
  }
  e.restore = restoreWriter.id;
  try {
    e.pack = packId.Get();
    impl->SaveJournal();
  } catch (...) {
    try {
      RemoveFileDurably(impl->found.restorePath, host);
    } catch (const Error&) {
    }
    throw;
  }
  impl->begun = true;
}

const std::string& GameTransaction::JournalPath() const { return impl_->found.journalPath; }

void GameTransaction::Commit() {
  impl_->PutInPlace();
  impl_->entry.state = HistoryState::kDone;
  impl_->SaveJournal();
}

void GameTransaction::RollBack() {
  if (!impl_->begun) return;
  for (auto& [k, p] : impl_->pending) p.Release();
  // What waits is not in place: its temp files go (Windows removes no file
  // that is open).
  impl_->waiting.Abandon();
  impl_->waitingFiles.clear();
  FoundEntry found = impl_->found;
  found.entry = impl_->entry;
  Finish(impl_->gameFolder, impl_->host, found);
  impl_->begun = false;
}

}  // namespace zorbin
