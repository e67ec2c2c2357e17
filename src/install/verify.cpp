#include "install/verify.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "big/big_archive.h"
#include "fat/file_table.h"
#include "history/history.h"
#include "pack/install_script.h"
#include "pack/pack_manifest.h"
#include "plan/install_plan.h"
#include "pack/load_pack.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/error_advice.h"
#include "text/ascii_case.h"
#include "platform/file_system.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

std::string ProblemText(const PlannedRecord& p, const PlanProblem& problem) {
  if (problem.kind == PlanProblemKind::kUnsafePath)
    return "unsafe path \"" + p.relative + "\": " + problem.detail +
           " (the installer refuses the whole pack)";
  return problem.detail;
}

// Temp files of interrupted writes in each folder that the install writes to.
void ListLeftovers(const std::set<std::string>& folders, const HostContext& context, VerifyReport& report) {
  std::set<std::string> scanned;
  for (const std::string& folder : folders) {
    const std::string host = HostPath(folder, context);
    if (!scanned.insert(host).second) continue;
    std::error_code ec;
    std::filesystem::directory_iterator it(host, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (IsTempFileName(name)) report.leftovers.push_back(PathInMessages(folder + name));
    }
  }
}

// Each archive the install rewrites, grown as the run grows it (the pack's
// entries added as ranges of the pack, replaced entries given the pack's
// data), still fits the format after each of its stretches: Save refuses one
// that would not, and the run stops there. Only directories are read.
void CheckArchiveSizes(const InstallPlan& plan, const InstallRecordList& records, const BigArchive& pack,
                       VerifyReport& report) {
  std::map<int, std::unique_ptr<BigArchive>> grown;
  std::set<int> tooLarge;
  for (const PlannedStretch& stretch : plan.stretches) {
    const PlannedFile& file = plan.files[static_cast<size_t>(stretch.file)];
    if (!file.opens || tooLarge.contains(stretch.file)) continue;
    std::unique_ptr<BigArchive>& archive = grown[stretch.file];
    if (!archive) {
      try {
        archive = BigArchive::Open(file.path, plan.host);
      } catch (const Error&) {
        continue;  // the plan has already said so
      }
    }
    for (size_t i = stretch.first; i <= stretch.last; ++i) {
      const PlannedRecord& p = plan.records[i];
      const BigRecord* src = pack.RecordAt(p.packEntry);
      if (src == nullptr) continue;
      if (p.action == PlanAction::kAdd) {
        auto added = std::make_unique<BigRecord>();
        added->name = records[i]->FileName();
        added->size = src->size;
        added->data = src->data;
        archive->AddRecord(std::move(added));
      } else if (p.action == PlanAction::kReplace) {
        if (BigRecord* dst = archive->RecordAt(archive->FindRecord(src->name))) {
          dst->name = src->name;
          dst->size = src->size;
          dst->data = src->data;
        }
      }
    }
    if (const uint64_t size = archive->SavedSize(); size > BigArchive::kMaxSize) {
      tooLarge.insert(stretch.file);
      report.problems.push_back(FormatError(file.path, BigArchive::TooLargeReason(size)).what());
      archive.reset();
    }
  }
}

// Every folder the install makes a file in (its temp files, then the file
// itself, and the history) takes a new file, and no file it replaces is
// immutable or held open by another program (the game running); then the
// free space. A read-only file is no problem: the install replaces it and the
// new file is read-only too.
void CheckWritable(const InstallPlan& plan, const BigArchive& pack, VerifyReport& report) {
  const HostContext& host = plan.host;
  std::set<std::string> folders;
  std::vector<std::string> order;
  auto folder = [&](const std::string& f) {
    if (folders.insert(FoldAsciiCase(HostPath(f, host))).second) order.push_back(f);
  };
  const std::string history = plan.gameFolder + kHistoryFolderName;
  folder(FolderExists(history, host) ? history + plan.gameFolder.back() : plan.gameFolder);
  for (size_t k = 0; k < plan.files.size(); ++k) {
    const PlannedFile& f = plan.files[k];
    if (!f.written) continue;
    if (FolderExists(FolderOf(f.path), host)) folder(FolderOf(f.path));
    // A loose file's record has said so already.
    if (f.kind != PlannedFileKind::kLooseFile && FolderExists(f.path, host))
      report.problems.push_back(FolderInTheWay(f.path));
    else if (f.existsNow && IsUnreplaceableFile(f.path, host))
      report.problems.push_back("\"" + f.path + "\" is immutable or append-only, so the install cannot replace it");
    else if (const std::optional<std::string> holder = f.existsNow ? HeldOpenBy(f.path, host) : std::nullopt)
      report.problems.push_back(f.path + ": " + (holder->empty() ? HeldOpenAdvice() : HeldOpenBefore(*holder)));
  }
  for (const std::string& f : order) {
    if (const std::optional<std::string> why = FolderNotWritable(f, host))
      report.problems.push_back("the install cannot write in the folder \"" + f + "\": " + *why);
  }
  if (const std::optional<std::string> shortfall = SpaceShortfall(plan, pack))
    report.problems.push_back("not enough free space in " + plan.gameFolder + ": " + *shortfall);
}

}  // namespace

VerifyReport VerifyInstall(const std::string& gameFolder, const HostContext& host, const std::string& packPath) {
  VerifyReport report;
  if (gameFolder.empty())
    report.problems.push_back("the game was not found (the installer says \"error! fifa not found!!\")");
  LoadedPack loaded = LoadPack(packPath, host);
  if (!loaded.ok()) {
    report.problems.push_back(loaded.failure == PackLoadFailure::kNoScript ? loaded.why
                                                                           : "the pack cannot be read: " + loaded.why);
    return report;
  }
  const std::unique_ptr<BigArchive> pack = std::move(loaded.archive);
  const InstallRecordList records = std::move(loaded.records);
  report.records = records.size();

  const InstallPlan plan = PlanInstall(*pack, records, gameFolder, host);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string where = "record " + std::to_string(i) + " (" + FormatManifestLine(*records[i]) + ")";
    for (const PlanProblem& problem : plan.records[i].problems)
      report.problems.push_back(where + ": " + ProblemText(plan.records[i], problem));
  }
  report.notes = SameFileNotes(plan);
  for (size_t i = 0; i < records.size(); ++i) {
    const InstallRecord& r = *records[i];
    if (r.inArchive == 0 && LooseTargetLacksSeparator(r.Target()))
      report.notes.push_back("record " + std::to_string(i) + " (" + FormatManifestLine(r) + "): the loose target \"" +
                             r.Target() + "\" does not end in a backslash, so the file is written as \"" + r.Target() +
                             r.FileName() + "\" (a folder's target ends in \\)");
  }
  if (gameFolder.empty()) return report;
  // The install takes the game's lock in the history's folder before anything
  // else, and stops there.
  if (const std::string history = gameFolder + kHistoryFolderName;
      PathExists(history, host) && !FolderExists(history, host))
    report.problems.insert(report.problems.begin(),
                           "cannot lock the game folder, so an install would change nothing: " + history +
                               " is a file, not a folder (zorbin keeps the install history in a folder of that "
                               "name): move the file away");

  // The file table rebuild reads every zdata archive there is; one that a
  // record already found unreadable is not reported twice.
  std::set<std::string> unreadable;
  for (const PlannedFile& f : plan.files) {
    if (f.kind == PlannedFileKind::kArchive && !f.opens) unreadable.insert(FoldAsciiCase(HostPath(f.path, host)));
  }
  std::set<std::string> folders;
  const std::string dataFolder = gameFolder + "data\\";
  if (FolderExists(dataFolder, host)) {
    for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
      const std::string path = dataFolder + ZdataArchiveName(nn);
      if (!PathExists(path, host) || unreadable.contains(FoldAsciiCase(HostPath(path, host)))) continue;
      try {
        BigArchive::Open(path, host);
      } catch (const Error& e) {
        report.problems.push_back("the file table rebuild cannot read an archive: " + WithAdvice(e, host));
      }
    }
  } else {
    report.problems.push_back("the data folder \"" + dataFolder +
                              "\" does not exist, so the file table cannot be rebuilt");
  }
  // Only a plan that would run gets its writes looked at.
  if (plan.FirstUnsafeRecord() < 0) {
    CheckArchiveSizes(plan, records, *pack, report);
    CheckWritable(plan, *pack, report);
  }
  for (const PlannedFile& f : plan.files) folders.insert(FolderOf(f.path));
  ListLeftovers(folders, host, report);
  return report;
}

}  // namespace zorbin
