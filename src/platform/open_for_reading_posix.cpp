/*
 * Opens a file through HostPlace and returns a descriptor only for a regular file. The open may be
 * repeated without the extra flags; fstat on the descriptor then fills st and decides, and a
 * failure from there on closes it before throwing.
 */
#include "platform/open_for_reading_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/game_root.h"

namespace zorbin {

int OpenForReading(const std::string& path, const std::string& hostPath, const HostContext& host, int flags,
                   struct stat& st) {
  const HostPlace place(path, hostPath, host, HostPlace::Use::kRead);
  int fd = place.Open(O_RDONLY | O_CLOEXEC | flags);
  // O_NOATIME on another user's file fails with EPERM, hence the second try without the flags.
  if (fd < 0 && errno == EPERM && flags != 0) fd = place.Open(O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP && place.InGame()) {
    throw FileError(path, "cannot open for reading: it is a link made by another user, which zorbin does not "
                          "follow; replace the link by the file itself", ErrorKind::kOther, ELOOP);
  }
  if (fd < 0) {
    const int err = errno;
    throw FileError(path, "cannot open for reading: " + SystemErrorText(err), err);
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(path, "cannot read: " + SystemErrorText(err), err);
  }
  // A folder can be opened with O_RDONLY, so it is turned away only here.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    throw FileError(path, "cannot read: " + SystemErrorText(err), err);
  }
  return fd;
}

}  // namespace zorbin
