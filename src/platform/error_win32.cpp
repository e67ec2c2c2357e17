/*
 * Gives the Windows half of the system error functions: the system's message with its ending
 * trimmed, and a switch from GetLastError() values to kinds.
 */
#include <windows.h>

#include "platform/error.h"

namespace zorbin {

std::string SystemErrorText(int code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 as they stand,
  // since no arguments are passed.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "system error " + std::to_string(code);
  std::string result(text, length);
  LocalFree(text);
  // The system's sentences end in ".\r\n"; the message around them adds its own.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.')) {
    // "Access is denied.\r\n" becomes "Access is denied" in three rounds.
    result.pop_back();
  }
  return result;
}

ErrorKind KindOfSystemError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ErrorKind::kNotFound;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // A file with a mapped section open is in use too, so it counts as sharing.
    case ERROR_USER_MAPPED_FILE:
      return ErrorKind::kSharing;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::kDiskFull;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::kReadOnly;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::kExists;
    case ERROR_DIRECTORY:
      return ErrorKind::kIsFolder;
    default:
      return ErrorKind::kOther;
  }
}

}  // namespace zorbin
