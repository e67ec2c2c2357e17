// Putting an entry's restore data to work: the roll-back of a cut-off install,
// the end of a cut-off undo, and the undo of the newest install.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "history/undo.h"
#include "history/game_lock.h"
#include "history/history_internal.h"
#include "history/restorer.h"
#include "text/printable.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/error_advice.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"

namespace zorbin {

using namespace history;

const char* const kUndoWork = "Wait, undoing...";

namespace {

// Temp files left beside the files the entry writes: by its install, or by an
// undo or roll-back of it that was cut off (another process, so any process id:
// only one zorbin works on a game at a time, so none belongs to a live run).
void RemoveTempFiles(const std::string& gameFolder, const HostContext& context, const FoundEntry& found) {
  std::vector<std::string> paths{found.journalPath, found.restorePath};
  for (const HistoryFile& f : found.entry->files) paths.push_back(gameFolder + f.relative);
  RemoveTempFilesBeside(paths, context);
}

void RemoveEntry(const FoundEntry& found, const HostContext& host) {
  // The journal first: without it the restore data is only a leftover, which
  // the next run removes; failing to remove it now is no failure of the work
  // done (an undo reported as failed after it was complete would be undone
  // once more by the next one).
  HistoryChanged();
  RemoveFileDurably(found.journalPath, host);
  try {
    RemoveFileDurably(found.restorePath, host);
  } catch (const Error&) {
  }
}

// Rolls the entry back (begun) or finishes its undo (undoing).
}  // namespace

namespace history {

std::optional<ContentId> IdNow(const std::string& path, const HostContext& host) {
  if (!PathExists(path, host)) return std::nullopt;
  return IdOfFile(path, host);
}

void RemoveTempFilesBeside(const std::vector<std::string>& paths, const HostContext& context) {
  std::map<std::string, std::set<std::string>> byFolder;  // host folder -> folded name prefixes
  for (const std::string& path : paths) {
    const std::string host = HostPath(path, context);
    const size_t slash = host.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
    byFolder[folder].insert(TempNamePrefix(slash == std::string::npos ? host : host.substr(slash + 1)));
  }
  for (const auto& [folder, prefixes] : byFolder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    std::vector<std::string> doomed;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!IsTempFileName(name)) continue;
      const std::string folded = FoldAsciiCase(name);
      for (const std::string& p : prefixes) {
        if (folded.starts_with(p)) {
          doomed.push_back(folder + name);
          break;
        }
      }
    }
    for (const std::string& d : doomed) RemoveFileDurably(d, context);
  }
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "unknown";
  if (const std::tm* tm = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", tm);
  return text;
}

void WriteJournal(const std::string& path, const HostContext& host, const HistoryEntry& entry) {
  HistoryChanged();
  const std::string text = FormatJournal(entry);
  WriteFileAtomically(path, host, text.data(), text.size());
}

std::string WhyNotPutBack(const std::string& gameFolder, const HostContext& host, const std::vector<PutBack>& files,
                          uint64_t room, std::string* advice) {
  std::string problems;
  auto problem = [&](const std::string& path, const std::string& why, const std::string& what) {
    if (problems.empty() && advice != nullptr) *advice = what;
    problems += "\n  " + Printable(path) + ": " + why;
  };
  std::set<std::string> folders;  // each tried once
  std::vector<std::string> existing;
  for (const PutBack& f : files) {
    if (f.exists) existing.push_back(f.path);
  }
  // One look at the other processes for all the files.
  const std::vector<std::optional<std::string>> holders = HeldOpenByEach(existing, host);
  size_t next = 0;
  for (const PutBack& f : files) {
    const std::optional<std::string> holder = f.exists ? holders[next++] : std::nullopt;
    if (f.exists && IsUnreplaceableFile(f.path, host))
      problem(f.path, "it is immutable or append-only, so it cannot be replaced",
              "a file the undo puts back is marked immutable or append-only (lsattr shows it), which stops every "
              "user, root too: remove the mark (chattr -i or -a, as root) and undo again");
    else if (holder)
      problem(f.path, holder->empty() ? HeldOpenAdvice() : HeldOpenBefore(*holder), HeldOpenAdvice());
    else if ((f.size || f.exists) && folders.insert(FolderOf(f.path)).second) {
      if (const std::optional<std::string> why = FolderNotWritable(FolderOf(f.path), host))
        problem(f.path, "its folder takes no new file (" + *why + ")",
                "the undo makes each file it puts back beside it and renames it into place, so its folder must "
                "take a new file: " + *why);
    }
  }
  if (const std::optional<uint64_t> free = FreeBytes(gameFolder, host); free && *free < room)
    problem(gameFolder, "too little free space for the files it puts back (" + std::to_string(room) +
                            " bytes needed, " + std::to_string(*free) + " free)",
            "free some room on the game's volume and undo again");
  return problems;
}

void Finish(const std::string& gameFolder, const HostContext& host, const FoundEntry& found) {
  // Ctrl-C now would leave the files between two states: it waits.
  DeferStops deferred;
  Restorer restorer(gameFolder, host, found);
  restorer.Check(false);
  // The cut-off run's temp files go first: the room they took is the room
  // the roll-back needs.
  RemoveTempFiles(gameFolder, host, found);
  restorer.CheckRoom();
  restorer.Restore();
  RemoveTempFiles(gameFolder, host, found);
  RemoveEntry(found, host);
}

}  // namespace history

static void RemoveHistoryLeftovers(const std::string& gameFolder, const HostContext& host,
                                   const std::vector<FoundEntry>& history) {
  const std::string folder = gameFolder + kHistoryFolderName;
  if (!FolderExists(folder, host)) return;
  std::set<int> journals;
  for (const FoundEntry& f : history) journals.insert(f.number);
  std::error_code ec;
  std::filesystem::directory_iterator it(HostPath(folder, host), ec), end;
  std::vector<std::string> doomed;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    const int n = dot == std::string::npos ? -1 : EntryNumberOf(name.substr(0, dot));
    const bool orphan = n >= 0 && name.substr(dot) == kRestoreExtension && !journals.contains(n);
    if (IsTempFileName(name) || orphan) doomed.push_back(it->path().string());
  }
  for (const std::string& d : doomed) RemoveFileDurably(d, host);
}

std::optional<std::string> FinishInterrupted(const std::string& gameFolder, const HostContext& host) {
  // Held already by the command that calls it; taken here too so that no
  // caller acts on entries without it.
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  // An undo of an older install cut off is finished (or cleared) first: the
  // entries it rewrites are only sound once it is.
  const std::optional<std::string> undone = FinishInterruptedUndo(gameFolder, host);
  std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
  RemoveHistoryLeftovers(gameFolder, host, history);
  std::string note = undone.value_or("");
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->entry && it->entry->state == HistoryState::kDone && it->damage.empty()) break;
    if (it->entry && it->damage.empty()) {
      Finish(gameFolder, host, *it);
      if (!note.empty()) note += "; ";
      note += it->entry->state == HistoryState::kBegun
                  ? "rolled back the interrupted install of " + Describe(*it->entry)
                  : "finished the interrupted undo of " + Describe(*it->entry);
      continue;
    }
    // A damaged newest entry may be a journal cut off while it was begun, which
    // is exactly the case not to guess about.
    if (it == history.rbegin()) {
      if (std::optional<HistoryError> damaged = NewestEntryDamaged(history)) throw *damaged;
    }
    break;
  }
  if (note.empty()) return std::nullopt;
  return note + " (" + std::string(kHistoryFolderName) + ")";
}

std::string WhyNotUndoable(const std::string& gameFolder, const HostContext& host, const FoundEntry& found,
                           bool newest) {
  if (found.newer) return "it was " + found.damage;
  if (!found.damage.empty()) return "damaged: " + found.damage;
  if (!newest) return "undo the later installs first";
  if (found.entry->state != HistoryState::kDone) return "not finished";
  try {
    Restorer r(gameFolder, host, found);
    r.Check(true);
  } catch (const Error& e) {
    return e.cause();
  }
  return "";
}

std::string ForgetInstalls(const std::string& gameFolder, const HostContext& host, int number) {
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  const std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
  size_t n = 0;
  while (n < history.size() && history[n].number != number) ++n;
  if (n == history.size())
    throw HistoryError(gameFolder + kHistoryFolderName, "holds no install #" + std::to_string(number) +
                                                            " (`history` lists the installs there are)");
  for (size_t i = 0; i <= n; ++i) {
    const FoundEntry& f = history[i];
    // A newer zorbin's entry may be an install it has yet to roll back, and an
    // unfinished one is exactly that: forgetting it would leave the game half
    // installed for good.
    if (f.newer) throw HistoryError(f.journalPath, WhyUnusable(f) + "; nothing was forgotten");
    if (f.entry && f.damage.empty() && f.entry->state != HistoryState::kDone)
      throw HistoryError(f.journalPath, "the install is not finished; nothing was forgotten");
  }
  // Oldest first: cut off anywhere, what is left is the later installs with
  // no gap among them, which is the history an earlier forget leaves, and the
  // same command run again finishes the work. Newest first would leave older
  // installs without the ones after them that an undo of them builds on.
  for (size_t i = 0; i <= n; ++i) RemoveEntry(history[i], host);
  const std::string which = history[n].entry ? " of " + Describe(*history[n].entry) : std::string();
  return "forgot install #" + std::to_string(number) + which +
         (n == 0 ? std::string() : " and the " + std::to_string(n) + " install" + (n == 1 ? "" : "s") + " before it") +
         ": the game stays as it is, and " + (n == 0 ? "it" : "they") + " can no longer be undone";
}

namespace history {

struct NewestUndo::Impl {
  std::vector<FoundEntry> history;
  std::unique_ptr<Restorer> restorer;
};

NewestUndo::NewestUndo(const std::string& gameFolder, const HostContext& host, Progress* progress, bool toRun)
    : impl_(std::make_unique<Impl>()) {
  std::vector<FoundEntry>& history_ = impl_->history;
  history_ = ReadHistory(gameFolder, host);
  if (history_.empty()) throw HistoryError(gameFolder + kHistoryFolderName, "holds no install to undo");
  if (std::optional<HistoryError> damaged = NewestEntryDamaged(history_)) throw *damaged;
  const FoundEntry& found = history_.back();
  if (found.entry->state != HistoryState::kDone)
    throw HistoryError(EntryName(found.number), "the entry is not finished");
  if (progress) progress->Begin(kUndoWork, 2 * static_cast<int>(found.entry->files.size()));
  impl_->restorer = std::make_unique<Restorer>(gameFolder, host, found, progress);
  impl_->restorer->Check(true, toRun);
  impl_->restorer->CheckRestorable();
}

NewestUndo::~NewestUndo() = default;

const FoundEntry& NewestUndo::found() const { return impl_->history.back(); }

std::string NewestUndo::Run(const HostContext& host) {
  const FoundEntry& found = impl_->history.back();
  // Ctrl-C before the first file changes stops the undo with nothing done;
  // once the journal says "undoing", the undo is completed (an undo cannot
  // itself be rolled back: the install's new bytes are not kept).
  if (StopDue()) throw StopError(found.journalPath);
  HistoryEntry undoing = *found.entry;
  undoing.state = HistoryState::kUndoing;
  WriteJournal(found.journalPath, host, undoing);
  DeferStops deferred;
  if (!impl_->restorer->Restore()) {
    // An archive left to be checked as it was read is not as the install
    // left it: nothing was written, and the entry is done again.
    WriteJournal(found.journalPath, host, *found.entry);
    impl_->restorer->Recheck(true);
    throw HistoryError(EntryName(found.number), "files were changed since that install by something else, so it "
                                                "cannot be taken back (nothing was written)");
  }
  RemoveEntry(found, host);
  return "undid the install of " + Describe(*found.entry) + " made " + found.entry->time;
}

}  // namespace history

std::string UndoNewest(const std::string& gameFolder, const HostContext& host, Progress* progress) {
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  history::NewestUndo undo(gameFolder, host, progress, true);
  return undo.Run(host);
}

}  // namespace zorbin
