#include "plan/install_plan.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "big/name_index.h"
#include "plan/game_files.h"
#include "text/ascii_case.h"
#include "platform/error.h"
#include "platform/error_advice.h"
#include "platform/host_path.h"
#include "platform/source_file.h"

namespace zorbin {
namespace {

// The names the plan looks up in archives: the pack's spellings of the
// entries its records replace. Only these are kept of each archive's
// directory, so the plan's memory follows the pack, not the archives.
class SoughtNames {
 public:
  void Add(const std::string& name) {
    names_.push_back(name);
    index_.Add(name, static_cast<int>(names_.size() - 1), At{names_});
  }
  // Which of them `name` is ignoring ASCII case, or -1.
  int Find(std::string_view name) const { return index_.Find(name, At{names_}); }
  size_t size() const { return names_.size(); }

 private:
  struct At {
    const std::vector<std::string>& names;
    std::string_view operator()(int i) const { return names[static_cast<size_t>(i)]; }
  };
  std::vector<std::string> names_;
  NameIndex index_;
};

// An archive as the run will find it when a stretch opens it: the entries on
// disk, then what earlier stretches of this install appended. Entries are
// looked up by name ignoring ASCII case, the first of equal names winning, as
// FindRecord does.
struct ArchiveState {
  bool readable = false;
  bool reported = false;
  std::string error;
  int count = 0;
  const SoughtNames* sought = nullptr;
  std::vector<int> first;  // by sought name: the position of its first entry, or -1

  int Find(const std::string& name) const {
    const int k = sought->Find(name);
    return k < 0 ? -1 : first[static_cast<size_t>(k)];
  }
  void Append(std::string_view name) {
    if (const int k = sought->Find(name); k >= 0 && first[static_cast<size_t>(k)] < 0)
      first[static_cast<size_t>(k)] = count;
    ++count;
  }
};

class Planner {
 public:
  Planner(const BigArchive& pack, const InstallRecordList& records, InstallPlan& plan)
      : pack_(pack), records_(records), plan_(plan), files_(plan.gameFolder, plan.host) {}

  void Run() {
    plan_.records.resize(records_.size());
    // The names the replaces look up, before any archive is read.
    for (const auto& r : records_) {
      if (r->inArchive == 0 || r->operation != kOperationReplace) continue;
      const BigRecord* entry = pack_.RecordAt(pack_.FindRecord(r->FileName()));
      if (entry != nullptr && sought_.Find(entry->name) < 0) sought_.Add(entry->name);
    }
    for (size_t i = 0; i < records_.size(); ++i) {
      if (records_[i]->inArchive == 0)
        Loose(i);
      else
        Archive(i);
    }
    if (!plan_.gameFolder.empty()) plan_.fileTable = FileIndex(PlannedFileKind::kFileTable, "data\\fifa.fat");
    MarkWrites();
    KindsByLastWrite();
    std::erase_if(plan_.spellings, [](const PlannedSpellings& g) { return g.spellings.size() < 2; });
  }

 private:
  bool HasGame() const { return !plan_.gameFolder.empty(); }

  // Which files the install writes, and how each one's old state is kept.
  void MarkWrites() {
    std::vector<bool> loose(plan_.files.size(), false);
    for (const PlannedRecord& r : plan_.records) {
      if (r.file < 0 || r.action == PlanAction::kNothing) continue;
      PlannedFile& f = plan_.files[static_cast<size_t>(r.file)];
      if (r.action == PlanAction::kLooseFile) loose[static_cast<size_t>(r.file)] = true;
      if (f.kind == PlannedFileKind::kArchive && !f.opens && r.action != PlanAction::kLooseFile) continue;
      f.written = true;
      if (f.headerIndex >= 0) plan_.files[static_cast<size_t>(f.headerIndex)].written = true;
    }
    for (size_t k = 0; k < plan_.files.size(); ++k) {
      PlannedFile& f = plan_.files[k];
      if (static_cast<int>(k) == plan_.fileTable) f.written = true;
      if (!f.written || !f.existsNow) continue;
      f.keep = f.kind == PlannedFileKind::kArchive && f.opens && !loose[k] ? PlannedKeep::kPieces
                                                                           : PlannedKeep::kWhole;
    }
  }

  // A file that records write as a loose file and that the install also
  // writes as the header index of an archive, or as the file table, holds
  // after the install what its last write made of it, and has that kind:
  // an index or a table is made anew from the archives by every install that
  // writes it, whatever an earlier one put there. The table is written last.
  void KindsByLastWrite() {
    std::vector<int> lastLoose(plan_.files.size(), -1);
    for (size_t i = 0; i < plan_.records.size(); ++i) {
      const PlannedRecord& r = plan_.records[i];
      if (r.action == PlanAction::kLooseFile && r.file >= 0) lastLoose[static_cast<size_t>(r.file)] = static_cast<int>(i);
    }
    for (const PlannedStretch& s : plan_.stretches) {
      const PlannedFile& archive = plan_.files[static_cast<size_t>(s.file)];
      if (!archive.opens || archive.headerIndex < 0) continue;
      const size_t bh = static_cast<size_t>(archive.headerIndex);
      // Written back after the stretch's last record.
      if (lastLoose[bh] <= static_cast<int>(s.last)) plan_.files[bh].kind = PlannedFileKind::kHeaderIndex;
      else plan_.files[bh].kind = PlannedFileKind::kLooseFile;
    }
    if (plan_.fileTable >= 0) plan_.files[static_cast<size_t>(plan_.fileTable)].kind = PlannedFileKind::kFileTable;
  }

  void Problem(size_t i, PlanProblemKind kind, std::string detail) {
    plan_.records[i].problems.push_back({kind, std::move(detail)});
  }

  // Records a path problem; true when the path may be written.
  bool CheckPath(size_t i, const std::string& relative) {
    if (std::optional<std::string> refusal = files_.Refusal(relative)) {
      Problem(i, PlanProblemKind::kUnsafePath, *refusal);
      return false;
    }
    Spelt(i, relative);
    return true;
  }

  // Notes the file record i writes under its spelling, for SameFileNotes.
  void Spelt(size_t i, const std::string& relative) {
    const std::optional<size_t> index = files_.IndexOf(relative);
    if (!index) return;
    auto [it, fresh] = spellingGroup_.try_emplace(*index, plan_.spellings.size());
    if (fresh) plan_.spellings.push_back({files_.at(*index).relative, {}, false});
    PlannedSpellings& group = plan_.spellings[it->second];
    group.archive = group.archive || records_[i]->inArchive != 0;
    auto& spellings = group.spellings;
    if (std::find_if(spellings.begin(), spellings.end(), [&](const auto& s) { return s.second == relative; }) ==
        spellings.end())
      spellings.emplace_back(i, relative);
  }

  // The index of the file at `relative` in plan_.files, added when new. Two
  // spellings of one file are one file (its identity, GameFiles): the run
  // writes it under that identity, and the journal and the history name it so.
  int FileIndex(PlannedFileKind kind, const std::string& relative) {
    const std::optional<size_t> index = files_.IndexOf(relative);
    if (!index) throw Error(plan_.gameFolder + relative, "names no file of the game folder");
    if (planFileOf_.size() <= *index) planFileOf_.resize(*index + 1, -1);
    int& file = planFileOf_[*index];
    if (file < 0) {
      const FolderFiles::File& known = files_.at(*index);
      file = static_cast<int>(plan_.files.size());
      plan_.files.push_back({kind, plan_.gameFolder + known.relative, known.relative, known.exists});
    }
    return file;
  }

  void Loose(size_t i) {
    const InstallRecord& r = *records_[i];
    PlannedRecord& p = plan_.records[i];
    p.action = PlanAction::kLooseFile;
    p.packEntry = pack_.FindRecord(r.FileName());
    if (p.packEntry < 0) {
      // Nothing is written, so there is no path to judge.
      Problem(i, PlanProblemKind::kNotInPack, "\"" + r.FileName() + "\" is not in the pack");
      return;
    }
    p.relative = r.Target() + pack_.RecordAt(p.packEntry)->name;
    if (!CheckPath(i, p.relative) || !HasGame()) return;
    const std::string path = plan_.gameFolder + p.relative;
    const std::string folder = FolderOf(path);
    if (!folder.empty() && !FolderExists(folder, plan_.host)) {
      Problem(i, PlanProblemKind::kNoFolder,
              "the folder \"" + PathInMessages(folder) + "\" for the loose file does not exist (no folder is created)");
    } else if (FolderExists(path, plan_.host)) {
      Problem(i, PlanProblemKind::kFolderInTheWay, FolderInTheWay(path));
    }
    p.file = FileIndex(PlannedFileKind::kLooseFile, p.relative);
  }

  void Archive(size_t i) {
    const InstallRecord& r = *records_[i];
    PlannedRecord& p = plan_.records[i];
    const std::string target = r.Target();
    const bool sameStretch = i > 0 && records_[i - 1]->inArchive != 0 &&
                             records_[i - 1]->Target() == target;
    if (!sameStretch) openStretch_ = -1;
    if (r.operation != kOperationAdd && r.operation != kOperationReplace) {
      p.stretch = openStretch_;
      if (openStretch_ >= 0) plan_.stretches[static_cast<size_t>(openStretch_)].last = i;
      return;
    }
    p.action = r.operation == kOperationAdd ? PlanAction::kAdd : PlanAction::kReplace;
    p.relative = target;
    p.packEntry = pack_.FindRecord(r.FileName());
    if (!CheckPath(i, target)) return;

    ArchiveState* state = nullptr;
    if (HasGame()) {
      p.file = FileIndex(PlannedFileKind::kArchive, target);
      state = &State(p.file, target);
      if (openStretch_ < 0) {
        plan_.stretches.push_back({i, i, p.file});
        openStretch_ = static_cast<int>(plan_.stretches.size() - 1);
        // The run opens the archive here; when it cannot, it stops here (and
        // never reaches a later stretch of it).
        if (!state->readable && !state->reported) {
          state->reported = true;
          Problem(i, PlanProblemKind::kArchiveUnreadable,
                  "the archive cannot be opened: " + state->error);
        }
      }
      plan_.stretches[static_cast<size_t>(openStretch_)].last = i;
      p.stretch = openStretch_;
    }

    const std::string fileName = r.FileName();
    if (p.packEntry < 0) {
      Problem(i, PlanProblemKind::kNotInPack, "\"" + fileName + "\" is not in the pack");
      return;
    }
    if (state == nullptr || !state->readable) return;
    if (p.action == PlanAction::kAdd) {
      state->Append(fileName);
      return;
    }
    // The run looks the entry up by the pack's spelling of the name.
    const std::string& packName = pack_.RecordAt(p.packEntry)->name;
    p.replacedPosition = state->Find(packName);
    if (p.replacedPosition < 0)
      Problem(i, PlanProblemKind::kNoEntryToReplace,
              "\"" + PathInMessages(plan_.gameFolder + target) + "\" has no entry \"" + packName + "\" to replace");
  }

  // The archive's state, read from disk the first time the plan meets it
  // (named `target` by the record).
  ArchiveState& State(int file, const std::string& target) {
    auto found = states_.find(file);
    if (found != states_.end()) return found->second;
    ArchiveState& state = states_[file];
    state.sought = &sought_;
    state.first.assign(sought_.size(), -1);
    PlannedFile& f = plan_.files[static_cast<size_t>(file)];
    try {
      // Read as Open reads it, with its checks, but no record is made.
      struct Names : BigDirectoryVisitor {
        ArchiveState& state;
        explicit Names(ArchiveState& s) : state(s) {}
        void Header(const BigHeader&) override {}
        void Entry(int32_t, const std::string& name, int32_t, int32_t) override { state.Append(name); }
      } names(state);
      BigArchive::ReadDirectory(*SourceFile::Open(f.path, plan_.host), names);
      state.readable = true;
      f.opens = true;
      f.originalCount = state.count;
    } catch (const Error& e) {
      state.count = 0;
      state.first.assign(sought_.size(), -1);
      state.error = WithAdvice(e, plan_.host);
    }
    // Beside it, named after the record's spelling where it is new, as the
    // archive's writer names it (a "ZDATA_01.BIG" written as data\zdata_01.big
    // gets a zdata_01.bh).
    const int bh = FileIndex(PlannedFileKind::kHeaderIndex, BigArchive::HeaderIndexPath(target));
    plan_.files[static_cast<size_t>(file)].headerIndex = bh;
    return state;
  }

  const BigArchive& pack_;
  const InstallRecordList& records_;
  InstallPlan& plan_;
  GameFiles files_;
  std::vector<int> planFileOf_;                    // by index in files_
  std::unordered_map<size_t, size_t> spellingGroup_;  // by index in files_
  SoughtNames sought_;
  std::unordered_map<int, ArchiveState> states_;
  int openStretch_ = -1;
};

}  // namespace

bool InstallPlan::ok() const {
  for (const PlannedRecord& r : records) {
    if (!r.problems.empty()) return false;
  }
  return true;
}

int InstallPlan::FirstUnsafeRecord() const {
  for (size_t i = 0; i < records.size(); ++i) {
    for (const PlanProblem& p : records[i].problems) {
      if (p.kind == PlanProblemKind::kUnsafePath) return static_cast<int>(i);
    }
  }
  return -1;
}

const PlanProblem* InstallPlan::FirstProblem(size_t record) const {
  const auto& problems = records[record].problems;
  return problems.empty() ? nullptr : &problems.front();
}

std::vector<std::string> SameFileNotes(const InstallPlan& plan) {
  std::vector<std::string> notes;
  for (const PlannedSpellings& group : plan.spellings) {
    std::string text;
    for (size_t k = 0; k < group.spellings.size(); ++k) {
      const auto& [record, spelling] = group.spellings[k];
      text += std::string(k == 0 ? "" : k + 1 == group.spellings.size() ? " and " : ", ") + "record " +
              std::to_string(record) + " \"" + spelling + "\"";
    }
    text += " name one file, " + group.identity +
            (group.archive ? ": each record changes it in turn, as the script orders them"
                           : ": it is written once for each, and the later write is what stays");
    notes.push_back(std::move(text));
  }
  return notes;
}

std::string FolderInTheWay(const std::string& path) { return "\"" + PathInMessages(path) + "\" is a folder, not a file"; }

InstallPlan PlanInstall(const BigArchive& pack, const InstallRecordList& records,
                        const std::string& gameFolder, const HostContext& host) {
  InstallPlan plan;
  plan.gameFolder = gameFolder;
  plan.host = host;
  Planner(pack, records, plan).Run();
  return plan;
}

}  // namespace zorbin
