/*
 * Turns what the plan found, or a system error, into the RunFailure that ends a run. The Refuse
 * functions only read the plan, return quietly when nothing is in the way and throw at the first
 * obstacle, while WriteFailure returns its result for the caller to use.
 */
#include "install/run_failure.h"

#include <vector>

#include "platform/error_advice.h"
#include "platform/file_system.h"

namespace zorbin::install_run {

RunFailure Failure(std::string text, std::optional<std::string> caption) {
  return {std::move(text), std::move(caption), MessageIcon::kNone, std::nullopt};
}
RunFailure FailureWithIcon(std::string text) {
  return {std::move(text), std::nullopt, MessageIcon::kStop, std::nullopt};
}
RunFailure FailureWithIcon(std::string text, const Error& e, const HostContext& host) {
  RunFailure failure = FailureWithIcon(std::move(text) + e.what());
  // An empty advice leaves the cause unset, rather than set to an empty string.
  if (std::string advice = AdviceFor(e, host); !advice.empty()) failure.cause = std::move(advice);
  return failure;
}

// One index serves both lists, so plan.records must run parallel to records. A negative index
// means that no record is unsafe.
void RefuseUnsafePaths(const InstallPlan& plan, const InstallRecordList& records) {
  const int i = plan.FirstUnsafeRecord();
  if (i < 0) return;
  const InstallRecord& r = *records[static_cast<size_t>(i)];
  const PlannedRecord& p = plan.records[static_cast<size_t>(i)];
  std::string reason;
  for (const PlanProblem& problem : p.problems) {
    if (problem.kind == PlanProblemKind::kUnsafePath) reason = problem.detail;
  }

  throw FailureWithIcon("The pack's install script is unsafe and was not run.\nRecord " +
                      std::to_string(i) + " (\"" + r.FileName() + "\", target \"" + r.Target() +
                      "\") would write to \"" + p.relative + "\": " + reason + ".");
}

void RefuseFolderInTheWay(const InstallPlan& plan) {
  for (const PlannedFile& f : plan.files) {
    if (f.written && FolderExists(f.path, plan.host))
      throw FailureWithIcon("Cannot write the file " + f.path).Because(FolderInTheWay(f.path));
  }
}

void RefuseHeldOpen(const InstallPlan& plan) {
  std::vector<std::string> paths;
  for (const PlannedFile& f : plan.files) {
    // Files that do not exist yet are left out, as there is nothing to replace.
    if (f.written && f.existsNow) paths.push_back(f.path);
  }
  const std::vector<std::optional<std::string>> holders = HeldOpenByEach(paths, plan.host);
  // The answers are matched to the paths by position.
  for (size_t k = 0; k < paths.size(); ++k) {
    if (holders[k])
      throw FailureWithIcon("Cannot replace the file " + paths[k] + ", so nothing was installed: " +
                            HeldOpenBefore(*holders[k]) + ".");
  }
}

// The path in the error picks the wording, compared as exact text. If a loose file is being
// written but the error names a planned archive, the message says "Cannot write the archive". The
// caller's wording stays when no planned file matches.
RunFailure WriteFailure(const InstallPlan& plan, const Error& e, const char* what) {
  for (const PlannedFile& f : plan.files) {
    if (f.path != e.path()) continue;
    switch (f.kind) {
      case PlannedFileKind::kArchive: what = "Cannot write the archive "; break;
      case PlannedFileKind::kHeaderIndex: what = "Cannot write the header index "; break;
      case PlannedFileKind::kFileTable: what = "Cannot rebuild the file table: "; break;
      case PlannedFileKind::kLooseFile: what = "Cannot write the file "; break;
    }
    // Ends the search at the first match; the breaks above leave only the switch.
    break;
  }
  return FailureWithIcon(what, e, plan.host);
}

}  // namespace zorbin::install_run
