// An exclusive lock on a file, dropped by the system when the process ends (so
// a crash never leaves one behind).
//
// A Linux process and a Windows program under Wine must see each other's lock:
// Wine turns LockFileEx into a POSIX byte-range lock on the same bytes, which
// flock does not see. So both sides lock byte 0 of the file: LockFileEx on
// Windows, an open-file-description lock (F_OFD_SETLK) on Linux, which unlike
// a classic fcntl lock is not lost when another descriptor of the same file in
// the process is closed.
//
// The holder may leave a one-line note after the locked byte (who it is): the
// byte itself cannot be read by others on Windows while it is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_path.h"

namespace zorbin {

class FileLock {
 public:
  enum class Open { kCreate, kExisting };
  struct Attempt {
    std::unique_ptr<FileLock> lock;  // null: not taken
    bool missing = false;            // kExisting and the file is not there
    std::string holderNote;          // not taken: the holder's note ("" when none)
  };
  // Tries once, without waiting. Raises FileError naming the path when the
  // file cannot be opened or created (other than missing with kExisting).
  static Attempt TryTake(const std::string& path, const HostContext& host, Open open);

  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Replaces the note; a failure is ignored (the note only helps a message).
  void WriteNote(const std::string& note);

 private:
  FileLock(intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_;
  std::string path_;
};

}  // namespace zorbin
