// Everything an undo of one install checks before it writes anything: the
// history read back (undo_trace.cpp), each file as the installs left it, each
// file replaceable now and room for all of them.
#include <algorithm>
#include <thread>

#include "history/undo_check.h"
#include "platform/file_system.h"
#include "platform/parallel_for.h"

namespace zorbin::history {
namespace {

// Each hash is a read of a whole archive, from the page cache mostly: a few
// threads at once. A 32-bit process reads through buffers of its own (no
// mapped views), so it takes a few too.
size_t HashThreads(size_t tasks) {
  const size_t most = sizeof(void*) < 8 ? 4 : 8;
  return std::min<size_t>({tasks, most, std::max(1u, std::thread::hardware_concurrency())});
}

}  // namespace

void UndoWork::HashVersions() {
  std::vector<NewVersion*> versions;
  for (Affected& a : files_) {
    for (size_t i = 0; i + 1 < a.versions.size(); ++i) {
      if (!a.versions[i].id) versions.push_back(&a.versions[i]);
    }
  }
  std::vector<std::exception_ptr> errors(versions.size());
  ParallelFor(versions.size(), HashThreads(versions.size()), [&](size_t k) {
    try {
      versions[k]->id = versions[k]->bytes->Hash();
    } catch (...) {
      errors[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

void UndoWork::CheckNow(Progress* progress) {
  std::vector<std::optional<ContentId>> now(files_.size());
  std::vector<std::exception_ptr> errors(files_.size());
  ParallelFor(files_.size(), HashThreads(files_.size()), [&](size_t k) {
    const std::string path = game_ + files_[k].nowAs;
    try {
      now[k] = IdNowOf(files_[k].nowAs);
    } catch (const Error& e) {
      // Held open by the running game, say: a refusal before anything
      // changed, with the cause's advice.
      errors[k] = std::make_exception_ptr(HistoryError(
          path, std::string("cannot be read to check it, so nothing was changed: ") + e.cause(), e.kind(), e.code()));
    } catch (...) {
      errors[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  std::string changed;
  for (size_t k = 0; k < files_.size(); ++k) {
    if (progress) progress->Advance();
    if (!SameState(now[k], files_[k].nowId)) changed += "\n  " + game_ + files_[k].nowAs;
  }
  if (!changed.empty())
    throw HistoryError(EntryLabel(), "files were changed since the installs by something else, so it cannot be "
                                     "taken back (nothing was written):" + changed);
}

void CheckUndo(UndoWork& work, const std::string& gameFolder, const HostContext& host, Progress* progress) {
  try {
    work.Trace({}, true);
  } catch (const HistoryError&) {
    throw;
  } catch (const Error& e) {
    // A game file that cannot be read now (held open by the running game):
    // refused before anything changed, with the cause's advice.
    throw HistoryError(e.path(), e.cause() + "; nothing was changed", e.kind(), e.code());
  }
  std::vector<Affected>& files = work.files();
  std::stable_sort(files.begin(), files.end(),
                   [](const Affected& a, const Affected& b) { return PutOrder(a.kind) < PutOrder(b.kind); });
  if (progress) progress->Begin(kUndoWork, 2 * static_cast<int>(files.size()));
  work.CheckNow(progress);
  // What it will replace, as the undo of the newest install checks it, before
  // anything changes. Every new file is made before the first is renamed into
  // place: the room is for all of them, and the entries staged beside.
  std::vector<PutBack> putBack;
  uint64_t room = kSpaceMargin;
  for (const Affected& a : files) {
    const std::optional<PiecedFile>& target = work.Target(a);
    putBack.push_back({gameFolder + a.relative, PathExists(gameFolder + a.relative, host),
                       target ? std::optional<uint64_t>(target->size()) : std::nullopt});
    if (target) room += target->size();
    for (size_t i = 0; i < a.versions.size(); ++i) {
      const std::optional<PiecedFile>& before = i == 0 ? a.base : a.versions[i - 1].bytes;
      if (before && a.kind != PlannedFileKind::kArchive) room += before->size();
    }
  }
  std::string advice;
  if (const std::string problems = WhyNotPutBack(gameFolder, host, putBack, room, &advice); !problems.empty())
    throw UndoBlockedError(work.EntryLabel(), problems, advice);
}

}  // namespace zorbin::history
