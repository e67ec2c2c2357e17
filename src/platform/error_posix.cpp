/*
 * Gives the POSIX half of the system error functions: strerror's text, and a switch that folds
 * related errno values into one kind.
 */
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace zorbin {

std::string SystemErrorText(int code) { return std::strerror(code); }

ErrorKind KindOfSystemError(int code) {
  switch (code) {
    case ENOENT:
    // A component of the path that is no folder also means that the named file cannot exist.
    case ENOTDIR:
      return ErrorKind::kNotFound;
    case EACCES:
    case EPERM:
      return ErrorKind::kAccessDenied;
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::kSharing;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::kDiskFull;
    case EROFS:
      return ErrorKind::kReadOnly;
    case EEXIST:
      return ErrorKind::kExists;
    case EISDIR:
      return ErrorKind::kIsFolder;
    default:
      return ErrorKind::kOther;
  }
}

}  // namespace zorbin
