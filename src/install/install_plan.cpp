#include "install/install_plan.h"

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "install/history.h"
#include "install/safe_path.h"
#include "platform/ascii_case.h"
#include "platform/error.h"
#include "platform/error_advice.h"
#include "platform/host_path.h"
#include "platform/resolved_path.h"

namespace zorbin {
namespace {

// An archive as the run will find it when a stretch opens it: the entries on
// disk, then what earlier stretches of this install appended. Entries are
// looked up by folded name, the first of equal names winning, as FindRecord
// does.
struct ArchiveState {
  bool readable = false;
  bool reported = false;
  std::string error;
  int count = 0;
  std::unordered_map<std::string, int> firstByName;

  int Find(const std::string& name) const {
    auto it = firstByName.find(FoldAsciiCase(name));
    return it == firstByName.end() ? -1 : it->second;
  }
  void Append(const std::string& name) { firstByName.emplace(FoldAsciiCase(name), count++); }
};

class Planner {
 public:
  Planner(const BigArchive& pack, const InstallRecordList& records, InstallPlan& plan)
      : pack_(pack), records_(records), plan_(plan) {}

  void Run() {
    plan_.records.resize(records_.size());
    for (size_t i = 0; i < records_.size(); ++i) {
      if (records_[i]->inArchive == 0)
        Loose(i);
      else
        Archive(i);
    }
    if (!plan_.gameFolder.empty()) plan_.fileTable = FileIndex(PlannedFileKind::kFileTable, "data\\fifa.fat");
    MarkWrites();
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

  void Problem(size_t i, PlanProblemKind kind, std::string detail) {
    plan_.records[i].problems.push_back({kind, std::move(detail)});
  }

  // Records a path problem; true when the path may be written.
  bool CheckPath(size_t i, const std::string& relative) {
    if (auto reason = UnsafeFilePathReason(relative)) {
      Problem(i, PlanProblemKind::kUnsafePath, *reason);
      return false;
    }
    if (HasGame()) {
      // A name the system cannot spell (a character outside its code page)
      // cannot be written either; better refused now than half-way through.
      try {
        HostPath(plan_.gameFolder + relative, plan_.host);
        // The install history is zorbin's alone: a pack that could write
        // there could plant an entry that the next run acts on. Decided on
        // where the path leads, not on how it is spelt.
        if (LeadsIntoHistory(relative)) {
          Problem(i, PlanProblemKind::kUnsafePath,
                  std::string("it lies in the install history's folder (") + kHistoryFolderName +
                      "), which only zorbin writes");
          return false;
        }
      } catch (const Error& e) {
        Problem(i, PlanProblemKind::kUnsafePath, e.cause());
        return false;
      }
    }
    return true;
  }

  // Records name the same few files over and over: each spelling is resolved
  // once (a resolution costs a look at every folder on the way).
  bool LeadsIntoHistory(const std::string& relative) {
    auto [it, fresh] = intoHistory_.try_emplace(relative);
    if (fresh) it->second = ResolvedInside(ResolvedPath(plan_.gameFolder + relative, plan_.host), HistoryFolder());
    return it->second;
  }

  const std::string& HistoryFolder() {
    if (historyFolder_.empty()) historyFolder_ = ResolvedPath(plan_.gameFolder + kHistoryFolderName, plan_.host);
    return historyFolder_;
  }

  // The index of the file at `relative` in plan_.files, added when new. Two
  // spellings of one file (letter case, separators) are one file: the run writes
  // it under the first and later opens the result under the second.
  int FileIndex(PlannedFileKind kind, const std::string& relative) {
    if (auto known = bySpelling_.find(relative); known != bySpelling_.end()) return known->second;
    const int index = NewFileIndex(kind, relative);
    bySpelling_.emplace(relative, index);
    return index;
  }

  int NewFileIndex(PlannedFileKind kind, const std::string& relative) {
    const std::string path = plan_.gameFolder + relative;
    const std::string host = HostPath(path, plan_.host);
    std::error_code ec;
    const bool exists = std::filesystem::exists(host, ec);
    const std::string folded = FoldAsciiCase(host);
    for (size_t k = 0; k < plan_.files.size(); ++k) {
      const Identity& known = identities_[k];
      if (known.folded == folded) return static_cast<int>(k);
      if (exists && known.exists && std::filesystem::equivalent(known.host, host, ec))
        return static_cast<int>(k);
    }
    plan_.files.push_back({kind, path, relative, exists});
    identities_.push_back({host, folded, exists});
    return static_cast<int>(plan_.files.size() - 1);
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
              "the folder \"" + folder + "\" for the loose file does not exist (no folder is created)");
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
      state = &State(p.file);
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
              "\"" + plan_.gameFolder + target + "\" has no entry \"" + packName + "\" to replace");
  }

  // The archive's state, read from disk the first time the plan meets it.
  ArchiveState& State(int file) {
    auto found = states_.find(file);
    if (found != states_.end()) return found->second;
    ArchiveState& state = states_[file];
    PlannedFile& f = plan_.files[static_cast<size_t>(file)];
    try {
      const std::unique_ptr<BigArchive> archive = BigArchive::Open(f.path, plan_.host);
      state.readable = true;
      f.opens = true;
      for (int k = 0; k < archive->RecordCount(); ++k) state.Append(archive->RecordAt(k)->name);
      f.originalCount = state.count;
    } catch (const Error& e) {
      state.error = WithAdvice(e, plan_.host);
    }
    const int bh = FileIndex(PlannedFileKind::kHeaderIndex,
                             BigArchive::HeaderIndexPath(plan_.files[static_cast<size_t>(file)].relative));
    plan_.files[static_cast<size_t>(file)].headerIndex = bh;
    return state;
  }

  struct Identity {
    std::string host;
    std::string folded;
    bool exists;
  };

  const BigArchive& pack_;
  const InstallRecordList& records_;
  InstallPlan& plan_;
  std::vector<Identity> identities_;  // parallel to plan_.files
  std::unordered_map<std::string, bool> intoHistory_;  // by spelling
  std::unordered_map<std::string, int> bySpelling_;     // FileIndex's answers
  std::unordered_map<int, ArchiveState> states_;
  int openStretch_ = -1;
  std::string historyFolder_;  // resolved, once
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

std::string FolderInTheWay(const std::string& path) { return "\"" + path + "\" is a folder, not a file"; }

InstallPlan PlanInstall(const BigArchive& pack, const InstallRecordList& records,
                        const std::string& gameFolder, const HostContext& host) {
  InstallPlan plan;
  plan.gameFolder = gameFolder;
  plan.host = host;
  Planner(pack, records, plan).Run();
  return plan;
}

}  // namespace zorbin
