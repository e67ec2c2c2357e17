#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "platform/lock.h"

namespace zorbin {
namespace {

// Byte 0, as the Windows side locks it.
bool LockByteZero(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

std::string ReadNote(int fd) {
  std::string note;
  char buffer[256];
  off_t at = 1;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0 || note.size() > 4096) break;
    note.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return note;
}

// After "Permission denied": when the history folder is another user's (an
// older zorbin run with sudo made it root's), what gives it back.
std::string OwnerAdvice(const std::string& host, int err) {
  if (err != EACCES && err != EPERM) return {};
  const std::string folder = host.substr(0, host.find_last_of('/') == std::string::npos ? 0 : host.find_last_of('/'));
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return {};
  std::string owner = "uid " + std::to_string(st.st_uid);
  if (const struct passwd* pw = ::getpwuid(st.st_uid)) owner = pw->pw_name;
  std::string me = std::to_string(::geteuid());
  if (const struct passwd* pw = ::getpwuid(::geteuid())) me = pw->pw_name;
  return ". The history folder " + folder + " belongs to " + owner +
         ", not to you (a zorbin run as root before this version made it so); give it back with: "
         "sudo chown -R " + me + " '" + folder + "'";
}

}  // namespace

FileLock::Attempt FileLock::TryTake(const std::string& path, const HostContext& context, Open open) {
  const std::string host = HostPath(path, context);
  // Never through a link: whoever planted one would have zorbin open, and
  // write its note into, a file of their choosing. Nor anything but a plain
  // file (a fifo would hang the open).
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  if (open == Open::kCreate) flags |= O_CREAT;
  const int fd = HostPlace(path, host, context).Open(flags, 0666);
  Attempt attempt;
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT && open == Open::kExisting) {
      attempt.missing = true;
      return attempt;
    }
    if (err == ELOOP)
      throw FileError(path,
                      "cannot open the lock file: it is a link, which zorbin never opens or writes "
                      "through; remove the link (zorbin makes the file again)",
                      ErrorKind::kOther, err);
    throw FileError(path, "cannot open the lock file: " + SystemErrorText(err) + OwnerAdvice(host, err), err);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(path, "cannot open the lock file: it is not a plain file; remove it", EINVAL);
  }
  if (!LockByteZero(fd)) {
    const int err = errno;
    if (err != EAGAIN && err != EACCES) {
      ::close(fd);
      throw FileError(path, "cannot lock: " + SystemErrorText(err), err);
    }
    attempt.holderNote = ReadNote(fd);
    ::close(fd);
    return attempt;
  }
  attempt.lock.reset(new FileLock(fd, path));
  return attempt;
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

void FileLock::WriteNote(const std::string& note) {
  const int fd = static_cast<int>(handle_);
  const std::string bytes = " " + note + "\n";
  // The note only tells a waiting run who holds the lock. Should it not be
  // written whole, or its file not cut to it, no note at all is better than
  // a piece or a longer old note's tail: the file is emptied, and the lock,
  // which is the descriptor's and not the bytes', is held all the same.
  if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    if (::ftruncate(fd, 0) != 0) {
      // Nothing more can be done here; the holder's note reads as whatever is left.
    }
  }
}

}  // namespace zorbin
