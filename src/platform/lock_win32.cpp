#include <windows.h>

#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "platform/lock.h"

namespace zorbin {
namespace {

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string ReadNote(HANDLE handle) {
  std::string note;
  char buffer[256];
  uint64_t at = 1;
  for (;;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    DWORD n = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &n, &where) || n == 0 || note.size() > 4096) break;
    note.append(buffer, n);
    at += n;
  }
  return note;
}

}  // namespace

FileLock::Attempt FileLock::TryTake(const std::string& path, const HostContext& context, Open open) {
  const std::string host = HostPath(path, context);
  CheckLinksOnTheWay(host, context);
  // Shared every way: the lock, not the open, is what excludes. A link or
  // junction in its place is opened as itself, never followed, and refused.
  HANDLE handle = CreateFileA(host.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              open == Open::kCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  Attempt attempt;
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && open == Open::kExisting) {
      attempt.missing = true;
      return attempt;
    }
    const int code = static_cast<int>(err);
    throw FileError(path, "cannot open the lock file: " + SystemErrorText(code), code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(handle);
    throw FileError(path,
                    "cannot open the lock file: it is a link or a folder, which zorbin never opens or "
                    "writes through; remove it (zorbin makes the file again)",
                    ErrorKind::kAccessDenied, static_cast<int>(ERROR_ACCESS_DENIED));
  }
  OVERLAPPED byteZero{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byteZero)) {
    const DWORD err = GetLastError();
    if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
      CloseHandle(handle);
      const int code = static_cast<int>(err);
      throw FileError(path, "cannot lock: " + SystemErrorText(code), code);
    }
    attempt.holderNote = ReadNote(handle);
    CloseHandle(handle);
    return attempt;
  }
  attempt.lock.reset(new FileLock(reinterpret_cast<intptr_t>(handle), path));
  return attempt;
}

FileLock::~FileLock() { CloseHandle(AsHandle(handle_)); }

void FileLock::WriteNote(const std::string& note) {
  HANDLE handle = AsHandle(handle_);
  const std::string bytes = " " + note + "\n";
  OVERLAPPED start{};
  DWORD written = 0;
  if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &start) ||
      written != bytes.size())
    return;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
}

}  // namespace zorbin
