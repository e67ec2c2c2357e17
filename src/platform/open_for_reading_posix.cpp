#include "platform/open_for_reading_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace zorbin {

int OpenForReading(const std::string& path, const std::string& hostPath, int flags, struct stat& st) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0 && errno == EPERM && flags != 0) fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw FileError(path, "cannot open for reading: " + SystemErrorText(err), err);
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(path, "cannot read: " + SystemErrorText(err), err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    throw FileError(path, "cannot read: " + SystemErrorText(err), err);
  }
  return fd;
}

}  // namespace zorbin
