// An undo of one install rewrites the later entries to describe the game
// without it: their new journals and restore data are written beside the old
// ones ("NNNN.journal.new", "NNNN.big.new") and put in place once every game
// file is (undo_commit.cpp).
#include <algorithm>
#include <cstring>

#include "history/restore_records.h"
#include "history/undo_work.h"
#include "platform/atomic_file.h"
#include "platform/parallel_for.h"

namespace zorbin::history {
namespace {

// Staged files wait in a batch: all of them flushed to disk at once, their
// folder once.
class StagingReplacer : public FileReplacer {
 public:
  explicit StagingReplacer(AtomicBatch& batch) : batch_(batch) {}
  void Replace(AtomicFile& file) override { id = batch_.Add(file); }
  ContentId id;

 private:
  AtomicBatch& batch_;
};

}  // namespace

namespace {

// Bytes [at, at + n) of each range of `file` into `out`, one after the other:
// a source file's pieces read together (SourceFile::ReadPieces), not one
// read each, which under Wine is a round trip through its server.
void ReadRanges(const PiecedFile& file, const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint8_t* out) {
  std::map<const SourceFile*, std::vector<SourceFile::Piece>> pieces;
  std::vector<Extent> extents;
  for (const auto& [at, n] : ranges) {
    extents.clear();
    file.SliceInto(at, n, extents);
    for (const Extent& e : extents) {
      if (e.file == nullptr) {
        std::memcpy(out, e.bytes, static_cast<size_t>(e.length));
      } else {
        for (uint64_t done = 0; done < e.length;) {
          const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(e.length - done, 1u << 30));
          pieces[e.file].push_back({e.offset + done, take, out + done});
          done += take;
        }
      }
      out += e.length;
    }
  }
  for (auto& [source, list] : pieces) source->ReadPieces(list);
}

}  // namespace

std::map<size_t, std::vector<std::pair<const Affected*, size_t>>> UndoWork::LaterChanges() const {
  std::map<size_t, std::vector<std::pair<const Affected*, size_t>>> byEntry;  // later entry -> (file, version)
  for (const Affected& a : files_) {
    for (size_t i = 0; i < a.versions.size(); ++i) byEntry[a.versions[i].entry].emplace_back(&a, i);
  }
  return byEntry;
}

void UndoWork::StageRestoreData() {
  AtomicBatch staged;
  for (auto& [index, changes] : LaterChanges()) {
    const FoundEntry& found = history_[index];
    std::unique_ptr<BigArchive> restore = BigArchive::Create(found.restorePath + ".new", host_);
    std::set<size_t> redone;
    for (const auto& [a, i] : changes) redone.insert(a->versions[i].file);
    const std::unique_ptr<BigArchive> old = BigArchive::Open(found.restorePath, host_);
    for (const auto& r : old->records) {
      if (const std::optional<size_t> file = RestoreRecordFile(r->name); file && redone.contains(*file)) continue;
      auto copy = std::make_unique<BigRecord>();
      copy->name = r->name;
      copy->size = r->size;
      copy->data = r->data;
      restore->AddRecord(std::move(copy));
    }
    for (const auto& [a, i] : changes) {
      const NewVersion& v = a->versions[i];
      const std::optional<PiecedFile>& before = i == 0 ? a->base : a->versions[i - 1].bytes;
      if (!before) continue;
      if (a->kind == PlannedFileKind::kArchive) {
        const std::vector<ChainEntry>& was = i == 0 ? a->baseEntries : a->versions[i - 1].entries;
        std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept;
        for (size_t q = 0; q < was.size(); ++q) {
          if (was[q].size > 0 && std::find(v.replaced.begin(), v.replaced.end(), q) == v.replaced.end())
            kept.emplace_back(static_cast<uint32_t>(q), was[q].offset, was[q].size);
        }
        const RestoreLayout layout = PlanLayout(before->size(), std::move(kept));
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.KeptBytes()));
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        uint64_t at = 0;
        for (const RestoreSegment& s : layout.segments) {
          if (!s.fromEntry) ranges.emplace_back(at, s.length);
          at += s.length;
        }
        ReadRanges(*before, ranges, bytes.data());
        AddPiecesRecords(*restore, v.file, layout, RecordData::Owned(std::move(bytes)));
      } else {
        std::vector<uint8_t> bytes(static_cast<size_t>(before->size()));
        before->Read(0, bytes.data(), bytes.size());
        AddWholeRecord(*restore, v.file, RecordData::Owned(std::move(bytes)));
      }
    }
    StagingReplacer replacer(staged);
    if (!restore->Save(replacer)) throw HistoryError(found.restorePath + ".new", restore->LastError());
    restore.reset();
    stagedRestores_[index] = replacer.id;
  }
  // To disk and in their staged places here, beside the writing of the
  // game's files, rather than when the journals join them.
  staged.Rename();
}

void UndoWork::StageJournals(const std::map<std::string, std::optional<ContentId>>& finals) {
  std::vector<std::pair<const FoundEntry*, std::string>> journals;
  for (auto& [index, changes] : LaterChanges()) {
    const FoundEntry& found = history_[index];
    HistoryEntry e = *found.entry;
    for (const auto& [a, i] : changes) {
      const NewVersion& v = a->versions[i];
      HistoryFile& f = e.files[v.file];
      const std::optional<PiecedFile>& before = i == 0 ? a->base : a->versions[i - 1].bytes;
      f.before = i == 0 ? a->baseId : a->versions[i - 1].id;
      f.written = {i + 1 == a->versions.size() ? *finals.at(a->key) : *v.id};
      if (!before) f.keep = HistoryKeep::kNothing;
      else if (a->kind == PlannedFileKind::kArchive) f.keep = HistoryKeep::kPieces;
      else f.keep = HistoryKeep::kWhole;
    }
    e.restore = stagedRestores_.at(index);
    journals.emplace_back(&found, FormatJournal(e));
  }
  // Each a small file whose wait for the disk is most of its cost: those
  // waits at once, on a few threads.
  std::vector<std::exception_ptr> failures(journals.size());
  ParallelFor(journals.size(), std::min<size_t>(journals.size(), 8), [&](size_t k) {
    try {
      AtomicFile journal(journals[k].first->journalPath + ".new", host_);
      journal.Write(journals[k].second.data(), journals[k].second.size());
      journal.Commit();
    } catch (...) {
      failures[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace zorbin::history
