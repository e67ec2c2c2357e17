// Takes back one install: the checks first (undo_check.cpp), then the plan
// in state "staging" while every new file is made beside its old one and the
// later entries are staged, then "committed", the files renamed into place and
// the history rewritten. Also the end of an undo a run cut off.
#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

#include "history/game_lock.h"
#include "history/undo.h"
#include "history/undo_check.h"
#include "history/undo_plan.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"

namespace zorbin {

using namespace history;

namespace history {

bool UndoWork::Unchanged(const Affected& a) {
  const std::optional<PiecedFile>& target = Target(a);
  if (!target || a.respell || a.nowAs != a.relative || !a.nowId || target->size() != a.nowId->length) return false;
  return target->SameAs(sources_.Current(a.nowAs));
}

void CheckOlderUndo(const std::string& gameFolder, const HostContext& host, const std::vector<FoundEntry>& history,
                    int number) {
  const size_t n = FindEntry(history, number, gameFolder);
  RequireSoundFrom(history, n);
  UndoWork work(gameFolder, host, history, n);
  CheckUndo(work, gameFolder, host, nullptr);
}

}  // namespace history

std::string WhyUndoInstallRefuses(const std::string& gameFolder, const HostContext& host,
                                  const std::vector<FoundEntry>& history, int number) {
  try {
    history::CheckOlderUndo(gameFolder, host, history, number);
  } catch (const Error& e) {
    return e.cause();
  }
  return "";
}

std::string UndoInstall(const std::string& gameFolder, const HostContext& host, int number, Progress* progress) {
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
  const size_t n = FindEntry(history, number, gameFolder);
  RequireSoundFrom(history, n);
  const HistoryEntry taken = *history[n].entry;
  UndoWork work(gameFolder, host, std::move(history), n);
  history::CheckUndo(work, gameFolder, host, progress);
  std::vector<Affected>& files = work.files();
  if (StopDue()) throw StopError(work.history()[n].journalPath);

  UndoPlan plan;
  plan.entry = number;
  for (const Affected& a : files) plan.files.emplace_back(a.writeAs, std::nullopt);
  for (const Affected& a : files) {
    for (const NewVersion& v : a.versions) {
      const int l = work.history()[v.entry].number;
      if (std::find(plan.later.begin(), plan.later.end(), l) == plan.later.end()) plan.later.push_back(l);
    }
  }
  std::sort(plan.later.begin(), plan.later.end());
  // On threads of their own: the later versions' ids, for the staged
  // journals, beside the writing of the plan and of the new files; the later
  // entries' new restore data beside the new files. Threads rather than
  // std::async, whose future needs thread-local keys that the oldest C
  // library the release runs on does not have.
  std::exception_ptr hashFailure, stageFailure;
  auto besides = [](std::exception_ptr& failure, auto job) {
    return std::thread([&failure, job] {
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  };
  std::thread hasher = besides(hashFailure, [&work] { work.HashVersions(); });
  // Nothing of the game changes while the plan says "staging": a run cut off
  // now leaves temp files that the next run removes. The hashing above only
  // reads.
  try {
    WritePlan(gameFolder, host, plan);
  } catch (...) {
    hasher.join();
    throw;
  }
  std::map<std::string, std::optional<ContentId>> finals;
  std::vector<std::unique_ptr<AtomicFile>> outs(files.size());
  std::thread stager;
  try {
    stager = besides(stageFailure, [&work] { work.StageRestoreData(); });
  } catch (const std::exception&) {
    // No thread to be had: staged below, after the files.
  }
  auto joinAll = [&hasher, &stager] {
    if (hasher.joinable()) hasher.join();
    if (stager.joinable()) stager.join();
  };
  try {
    const bool stagedBeside = stager.joinable();
    for (size_t k = 0; k < files.size(); ++k) {
      const std::optional<PiecedFile>& target = work.Target(files[k]);
      if (!target) {
        finals[files[k].key] = std::nullopt;
        continue;
      }
      if (files[k].respell) {
        // Small (an index or the table), made once the old file is gone.
        finals[files[k].key] = plan.files[k].second = target->Hash();
        continue;
      }
      if (work.Unchanged(files[k])) {
        // Later installs replaced all that the one taken back did to it:
        // left in place as it is (checked to be as they left it).
        finals[files[k].key] = plan.files[k].second = files[k].nowId;
        continue;
      }
      outs[k] = std::make_unique<AtomicFile>(gameFolder + files[k].relative, host);
      target->WriteTo(*outs[k]);
      // On its way to disk while the next is written.
      finals[files[k].key] = plan.files[k].second = outs[k]->Seal();
    }
    // Complete and durable before the plan says "committed"; renamed after.
    for (auto& out : outs) {
      if (out) out->Finish();
    }
    joinAll();
    if (hashFailure) std::rethrow_exception(hashFailure);
    if (stageFailure) std::rethrow_exception(stageFailure);
    if (!stagedBeside) work.StageRestoreData();
    work.StageJournals(finals);
    if (StopDue()) throw StopError(work.history()[n].journalPath);
  } catch (...) {
    joinAll();
    for (auto& out : outs) {
      if (out) out->Abandon();
    }
    try {
      RemoveStaged(gameFolder, host);
      RemoveFileDurably(UndoPlanPath(gameFolder), host);
    } catch (const Error&) {
    }
    // A failure while a stop was asked for is the stop (a write given up
    // inside the archive writer comes back as its failure): nothing changed.
    if (StopDue()) throw StopError(work.history()[n].journalPath);
    throw;
  }
  // From here the undo is completed, at the latest by the next run.
  DeferStops deferred;
  plan.committed = true;
  WritePlan(gameFolder, host, plan);
  try {
    work.sources().CloseAll();
    for (size_t k = 0; k < files.size(); ++k) {
      if (progress) progress->Advance();
      if (outs[k]) {
        outs[k]->Commit();
        continue;
      }
      if (work.Target(files[k]) && !files[k].respell) continue;  // left as it is
      RemoveFileDurably(gameFolder + files[k].relative, host);
      if (const std::optional<PiecedFile>& target = work.Target(files[k])) {
        AtomicFile out(gameFolder + files[k].writeAs, host);
        target->WriteTo(out);
        out.Commit();
      }
    }
    FinishHistory(gameFolder, host, plan);
  } catch (const Error& e) {
    throw HistoryError(e.path(), std::string(e.cause()) + "; the undo of install #" + std::to_string(number) +
                                     " had begun changing the game, and the next zorbin run on it (any "
                                     "command) finishes it", e.kind(), e.code());
  }
  return "undid install #" + std::to_string(number) + " of " + PackTitle(taken) + " (" + taken.pack.Short() +
         ") made " + taken.time;
}

std::optional<std::string> FinishInterruptedUndo(const std::string& gameFolder, const HostContext& host) {
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  if (!lock) return std::nullopt;
  const std::string planPath = UndoPlanPath(gameFolder);
  if (!PathExists(planPath, host)) {
    if (FolderExists(gameFolder + kHistoryFolderName, host)) RemoveStaged(gameFolder, host);
    return std::nullopt;
  }
  PathJudge judge(gameFolder, host);
  const UndoPlan plan = ParsePlan(ReadWholeFile(planPath, host), planPath, judge);
  if (plan.committed) JudgeStaged(gameFolder, host, plan, judge);
  DeferStops deferred;
  std::vector<std::string> written;
  for (const auto& [relative, id] : plan.files) written.push_back(gameFolder + relative);
  RemoveTempFilesBeside(written, host);
  if (!plan.committed) {
    RemoveStaged(gameFolder, host);
    RemoveFileDurably(planPath, host);
    return "cleared an undo of install #" + std::to_string(plan.entry) + " that was cut off before it changed "
           "anything";
  }
  std::vector<size_t> pending;
  for (size_t k = 0; k < plan.files.size(); ++k) {
    if (!SameState(IdNow(gameFolder + plan.files[k].first, host), plan.files[k].second)) pending.push_back(k);
  }
  if (!pending.empty()) {
    std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
    const size_t n = FindEntry(history, plan.entry, gameFolder);
    RequireSoundFrom(history, n);
    std::set<std::string> done;
    for (size_t k = 0; k < plan.files.size(); ++k) {
      if (std::find(pending.begin(), pending.end(), k) == pending.end()) done.insert(HistoryFileKey(plan.files[k].first));
    }
    UndoWork work(gameFolder, host, std::move(history), n);
    work.Trace(done);
    for (size_t k : pending) {
      const std::string& relative = plan.files[k].first;
      const std::optional<ContentId>& want = plan.files[k].second;
      const Affected* a = nullptr;
      for (const Affected& f : work.files()) {
        if (f.key == HistoryFileKey(relative)) a = &f;
      }
      if (a == nullptr) throw HistoryError(planPath, "names a file the undo does not write");
      const std::optional<ContentId> now = IdNow(gameFolder + relative, host);
      if (!SameState(now, a->nowId) && !(a->respell && !now))
        throw HistoryError(gameFolder + relative, "is neither as before the undo nor as after it, so the undo "
                                                   "cannot be finished");
      const std::optional<PiecedFile>& target = work.Target(*a);
      if (!target || !want || a->respell) RemoveFileDurably(gameFolder + a->relative, host);
      if (!target || !want) continue;
      AtomicFile out(gameFolder + relative, host);
      target->WriteTo(out);
      if (!(out.Finish() == *want))
        throw HistoryError(gameFolder + relative, "would not become the file the undo worked out before (the "
                                                  "history does not fit it); it was not replaced");
      work.sources().Close(relative);
      out.Commit();
    }
  }
  FinishHistory(gameFolder, host, plan);
  return "finished the interrupted undo of install #" + std::to_string(plan.entry);
}

std::optional<std::string> DescribeInterruptedUndo(const std::string& gameFolder, const HostContext& host) {
  const std::string planPath = UndoPlanPath(gameFolder);
  if (!PathExists(planPath, host)) return std::nullopt;
  try {
    PathJudge judge(gameFolder, host);
    const UndoPlan plan = ParsePlan(ReadWholeFile(planPath, host), planPath, judge);
    if (plan.committed) JudgeStaged(gameFolder, host, plan, judge);
    const std::string which = "the undo of install #" + std::to_string(plan.entry);
    return plan.committed ? which + " was cut off: the next install or undo first finishes it"
                          : which + " was cut off before it changed the game: the next install or undo first "
                                    "clears what it left";
  } catch (const Error& e) {
    return std::string(e.what());
  }
}

}  // namespace zorbin
