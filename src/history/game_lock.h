// One zorbin at a time per game folder.
//
// Every command that reads or changes the install history or the game's files
// takes the game's lock before it looks at any entry and holds it to its end:
// a second run would otherwise roll back an install that is still going, or
// two installs would take the same entry number. The lock is a byte-range lock
// on "zorbin-history\lock" (see platform/lock.h), seen alike by a Linux zorbin
// and a zorbin-cli.exe or zorbin.exe under Wine, and dropped by the system
// when its process ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

// "lock", inside the history folder.
extern const char* const kLockFileName;

// Another zorbin holds the game's lock. what(): the game folder, who holds it
// (process id and since when, where it said) and that nothing was changed.
class GameBusyError : public Error {
 public:
  GameBusyError(const std::string& gameFolder, const std::string& holder);
};

class GameLock {
 public:
  enum class Mode {
    kCreate,     // makes the history folder and the lock file when missing
    kInHistory,  // makes the lock file when missing, but no history folder:
                 // without one there is no entry to act on, and no lock
    kIfPresent,  // writes nothing: no lock when there is no lock file yet
  };
  // Takes the lock of the game folder (ending in a separator, a system path in
  // `host`), or shares the
  // one this process already holds on it. nullptr when kInHistory finds no
  // history folder, or kIfPresent no lock file (then no zorbin is working on
  // the game, or one that began before it was made, which every command
  // makes first). Raises
  // GameBusyError, or FileError when the lock file cannot be made or opened.
  static std::shared_ptr<GameLock> Take(const std::string& gameFolder, const HostContext& host, Mode mode);

  // A number for this process's present hold of the game's lock (another
  // for each new hold), or 0 when it holds none: what was read of the
  // history under one hold stays true until this process changes it.
  static uint64_t HoldOf(const std::string& gameFolder, const HostContext& host);

  ~GameLock();
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

  class Impl;

 private:
  explicit GameLock(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorbin
