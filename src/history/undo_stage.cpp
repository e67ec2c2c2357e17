// An undo of one install rewrites the later entries to describe the game
// without it: their new journals and restore data are written beside the old
// ones ("NNNN.journal.new", "NNNN.big.new") and put in place once every game
// file is (undo_commit.cpp).
#include <algorithm>

#include "history/restore_records.h"
#include "history/undo_work.h"
#include "platform/atomic_file.h"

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

void UndoWork::StageLaterEntries(const std::map<std::string, std::optional<ContentId>>& finals) {
  std::map<size_t, std::vector<std::pair<const Affected*, size_t>>> byEntry;  // later entry -> (file, version)
  for (const Affected& a : files_) {
    for (size_t i = 0; i < a.versions.size(); ++i) byEntry[a.versions[i].entry].emplace_back(&a, i);
  }
  AtomicBatch staged;
  for (auto& [index, changes] : byEntry) {
    const FoundEntry& found = history_[index];
    HistoryEntry e = *found.entry;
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
      HistoryFile& f = e.files[v.file];
      const std::optional<PiecedFile>& before = i == 0 ? a->base : a->versions[i - 1].bytes;
      f.before = i == 0 ? a->baseId : a->versions[i - 1].id;
      f.written = {i + 1 == a->versions.size() ? *finals.at(a->key) : *v.id};
      if (!before) {
        f.keep = HistoryKeep::kNothing;
      } else if (a->kind == PlannedFileKind::kArchive) {
        f.keep = HistoryKeep::kPieces;
        const std::vector<ChainEntry>& was = i == 0 ? a->baseEntries : a->versions[i - 1].entries;
        std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept;
        for (size_t q = 0; q < was.size(); ++q) {
          if (was[q].size > 0 && std::find(v.replaced.begin(), v.replaced.end(), q) == v.replaced.end())
            kept.emplace_back(static_cast<uint32_t>(q), was[q].offset, was[q].size);
        }
        const RestoreLayout layout = PlanLayout(before->size(), std::move(kept));
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.KeptBytes()));
        uint64_t at = 0;
        size_t filled = 0;
        for (const RestoreSegment& s : layout.segments) {
          if (!s.fromEntry) {
            before->Read(at, bytes.data() + filled, static_cast<size_t>(s.length));
            filled += static_cast<size_t>(s.length);
          }
          at += s.length;
        }
        AddPiecesRecords(*restore, v.file, layout, RecordData::Owned(std::move(bytes)));
      } else {
        f.keep = HistoryKeep::kWhole;
        std::vector<uint8_t> bytes(static_cast<size_t>(before->size()));
        before->Read(0, bytes.data(), bytes.size());
        AddWholeRecord(*restore, v.file, RecordData::Owned(std::move(bytes)));
      }
    }
    StagingReplacer replacer(staged);
    if (!restore->Save(replacer)) throw HistoryError(found.restorePath + ".new", restore->LastError());
    restore.reset();
    e.restore = replacer.id;
    const std::string text = FormatJournal(e);
    AtomicFile journal(found.journalPath + ".new", host_);
    journal.Write(text.data(), text.size());
    staged.Add(journal);
  }
  staged.Rename();
}

}  // namespace zorbin::history
