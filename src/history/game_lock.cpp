/*
 * Take first looks for a lock this process already holds on the folder and shares it; otherwise it
 * asks for the file lock and registers the new one under the folder's key. The registry has weak
 * pointers only, so a lock lives as long as its last holder, and the destructor removes its entry.
 * HoldOf reads the same registry to report the number given to the present hold.
 */
#include "history/game_lock.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "history/history.h"
#include "text/ascii_case.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/lock.h"
#include "platform/process.h"

namespace zorbin {

const char* const kLockFileName = "lock";

namespace {

// Stops at the first line break or after 200 kept bytes, and drops control characters and leading
// spaces. A note of nothing else gives an empty string, and GameBusyError then leaves out the
// brackets.
std::string Holder(const std::string& note) {
  // One line of printable text, whoever wrote it.
  std::string line;
  for (char c : note) {
    if (c == '\n' || c == '\r' || line.size() >= 200) break;
    // Compared unsigned: where char is signed, bytes from 0x80 up would count as negative and be
    // dropped.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) line += c;
  }
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : line.substr(first);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[40] = "an unknown time";
  if (const std::tm* tm = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", tm);
  return text;
}

// The locks this process holds, by folded game folder: a command and the run
// it starts share one.
std::map<std::string, std::weak_ptr<GameLock>>& Held() {
  static std::map<std::string, std::weak_ptr<GameLock>> held;
  return held;
}

// After HostPath, spellings that differ in ASCII case, slash direction or trailing slashes share a
// key: /games/Foo/ and /games/foo are one. A lone / is kept.
std::string KeyOf(const std::string& gameFolder, const HostContext& host) {
  std::string key = FoldAsciiCase(HostPath(gameFolder, host));
  std::replace(key.begin(), key.end(), '\\', '/');
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

class GameLock::Impl {
 public:
  std::unique_ptr<FileLock> lock;
  std::string key;
  uint64_t hold = 0;
};

namespace {
// Raised before use, so the first hold is 1 and 0 stays free to mean none.
uint64_t gHolds = 0;
}  // namespace

uint64_t GameLock::HoldOf(const std::string& gameFolder, const HostContext& host) {
  auto it = Held().find(KeyOf(gameFolder, host));
  if (it == Held().end()) return 0;
  const std::shared_ptr<GameLock> held = it->second.lock();
  return held ? held->impl_->hold : 0;
}

GameBusyError::GameBusyError(const std::string& gameFolder, const std::string& holder)
    : Error(gameFolder,
            "another zorbin" + (holder.empty() ? std::string() : " (" + holder + ")") +
                " is working on this game; nothing was changed. Run this again when it has finished.",
            ErrorKind::kSharing, 0) {}

GameLock::GameLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The body runs before impl_ is destroyed, so the key is still readable and the registry entry
// goes before the file lock does.
GameLock::~GameLock() { Held().erase(impl_->key); }

std::shared_ptr<GameLock> GameLock::Take(const std::string& gameFolder, const HostContext& host, Mode mode) {
  const std::string key = KeyOf(gameFolder, host);
  if (auto it = Held().find(key); it != Held().end()) {
    if (std::shared_ptr<GameLock> held = it->second.lock()) return held;
  }
  const std::string folder = gameFolder + kHistoryFolderName;
  const char separator = gameFolder.empty() ? '\\' : gameFolder.back();
  const std::string path = folder + separator + kLockFileName;
  if (mode == Mode::kCreate) {
    // The history keeps copies of the game's files, some perhaps readable by
    // their owner alone: its folder is the owner's alone.
    CreateFolderDurably(folder, host, true);
  } else if (!FolderExists(folder, host)) {
    return nullptr;
  }
  FileLock::Attempt attempt =
      FileLock::TryTake(path, host, mode == Mode::kIfPresent ? FileLock::Open::kExisting : FileLock::Open::kCreate);
  // Tested before the lock, so that an absent file is not taken for a busy game.
  if (attempt.missing) return nullptr;
  if (!attempt.lock) throw GameBusyError(gameFolder, Holder(attempt.holderNote));
  // The commands that write nothing leave the lock file as it is.
  if (mode != Mode::kIfPresent) attempt.lock->WriteNote(DescribeCurrentProcess() + ", since " + UtcNow());
  auto impl = std::make_unique<Impl>();
  impl->lock = std::move(attempt.lock);
  impl->key = key;
  impl->hold = ++gHolds;
  std::shared_ptr<GameLock> lock(new GameLock(std::move(impl)));
  // Registered only once the file lock is held, so a failed attempt leaves no entry behind.
  Held()[key] = lock;
  return lock;
}

}  // namespace zorbin
