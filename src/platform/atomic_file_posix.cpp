#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/fault.h"
#include "platform/game_root.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

// Names taken in turn when earlier ones are in the way (see the constructor).
constexpr int kTempNameAttempts = 100;

[[noreturn]] void Fail(const std::string& path, const char* doing, int err) {
  throw FileError(path, std::string(doing) + ": " + SystemErrorText(err), err);
}

void WriteAll(int fd, const uint8_t* p, size_t n, const std::string& path) {
  while (n > 0) {
    CheckFault(FileOp::kWrite, path);
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail(path, "cannot write", errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// The new file takes the place of the old one in every way a player or the
// game sees: its permission bits exactly (open's mode is cut by the umask, so
// they are set afterwards) and, where this process may, its owner and group
// (root installing into a user's game leaves the files the user's). Owner
// first: changing it can clear the set-id bits that the mode then puts back.
// A refusal (not allowed for others than root, a group one is not in, an
// owner this system cannot name, a file system without owners or modes such
// as FAT) leaves the file as any file this user writes there; any other
// failure (an I/O error) is one of the new file and returned (errno, else 0).
bool Refused(int err) { return err == EPERM || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP; }

int KeepOwnerAndMode(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && !Refused(errno)) return errno;
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0 && !Refused(errno)) return errno;
  return 0;
}

}  // namespace

// The target and the temp file beside it, in their one open folder.
struct AtomicFile::Place {
  HostPlace target;
  HostPlace temp;
};

AtomicFile::AtomicFile(const std::string& target, const HostContext& host) : target_(target) {
  target_host_ = HostPath(target, host);
  HostPlace targetPlace(target, target_host_, host);
  std::string suffix = AtomicTempSuffix(static_cast<unsigned long>(::getpid()));
  temp_host_ = target_host_ + suffix;
  const std::string name = target_host_.substr(target_host_.find_last_of('/') + 1);
  std::optional<HostPlace> tempPlace(targetPlace.Sibling(name + suffix));
  CheckFault(FileOp::kCreate, target_);
  // New files get the usual permissions; an existing target keeps its own.
  mode_t mode = 0666;
  struct stat st;
  const bool replacing = targetPlace.Stat(st) == 0 && S_ISREG(st.st_mode);
  if (replacing) mode = st.st_mode & 07777;
  // The name holds our process id, but a run that crashed long ago may have
  // had the same id and left this very name behind: then take the next one.
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    fd = tempPlace->Open(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST || attempt == kTempNameAttempts) break;
    suffix = AtomicTempSuffix(static_cast<unsigned long>(::getpid()));
    temp_host_ = target_host_ + suffix;
    tempPlace.emplace(targetPlace.Sibling(name + suffix));
  }
  if (fd < 0) Fail(target_, "cannot create", errno);
  place_.reset(new Place{std::move(targetPlace), std::move(*tempPlace)});
  if (replacing) {
    if (int err = KeepOwnerAndMode(fd, st); err != 0) {
      ::close(fd);
      place_->temp.Unlink();
      Fail(target_, "cannot give the new file the owner and mode of the old one", err);
    }
  }
  handle_ = fd;
}

AtomicFile::~AtomicFile() { Abandon(); }

AtomicFile::AtomicFile(TakeOver, AtomicFile& from) : place_(std::move(from.place_)) { TakeRest(from); }

void AtomicFile::WriteRaw(const uint8_t* p, size_t n) {
  WriteAll(static_cast<int>(handle_), p, n, target_);
  rawWritten_ += n;
#if defined(__linux__)
  // Durability costs a flush at Commit. Starting the disk writes as each few
  // megabytes are written lets them overlap the rest of the copy, so Commit
  // waits only for the tail. A hint: failure here changes nothing, and the
  // flush at Commit still checks everything.
  constexpr uint64_t kWritebackStep = 8 << 20;
  if (rawWritten_ - writebackStarted_ >= kWritebackStep) {
    ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(writebackStarted_),
                      static_cast<off_t>(rawWritten_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
    writebackStarted_ = rawWritten_;
  }
#endif
}

void AtomicFile::FinishRaw() {
  if (flush_) {
    CheckFault(FileOp::kFlush, target_);
    if (::fsync(static_cast<int>(handle_)) != 0) Fail(target_, "cannot flush to disk", errno);
  }
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) Fail(target_, "cannot write", errno);
}

void AtomicFile::StartWriteback() {
#if defined(__linux__)
  // The tail that WriteRaw has not started yet: the flush to disk that
  // follows (Finish) then waits for less, or for nothing when other work
  // comes between (a batch's other files).
  if (flush_ && handle_ >= 0 && rawWritten_ > writebackStarted_) {
    ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(writebackStarted_), 0, SYNC_FILE_RANGE_WRITE);
    writebackStarted_ = rawWritten_;
  }
#endif
}

void AtomicFile::RenameIntoPlace() {
  if (done_) throw FileError(target_, "file already finished");
  try {
    CheckFault(FileOp::kRename, target_);
    // The folder the file was written in must still be the game's.
    place_->target.CheckStillInPlace(target_);
    if (HostPlace::Rename(place_->temp, place_->target) != 0) Fail(target_, "cannot replace", errno);
  } catch (...) {
    Abandon();
    throw;
  }
  done_ = true;
}

void AtomicFile::FlushFolder() const {
  // The rename is durable only once the folder's entry is on disk too.
  if (place_) place_->target.FlushFolder();
}

void AtomicFile::Abandon() {
  if (done_) return;
  done_ = true;
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (place_) (void)place_->temp.Unlink();
}

}  // namespace zorbin
