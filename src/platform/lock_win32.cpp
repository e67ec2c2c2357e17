#include <windows.h>

#include <cwctype>

#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/host_path.h"
#include "platform/lock.h"
#include "platform/wide_path_win32.h"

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

// Where the system says an open handle is, in one spelling ("" when it
// cannot say).
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(1024, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  for (wchar_t& c : path) c = static_cast<wchar_t>(towlower(c));
  return path;
}

// True when the open lock file is the file of that name in its folder, not
// one a link leads to: the handle's final path is its folder's and the name.
// Wine shows a host's link to a file as a plain file; this still tells.
bool IsTheNamedFile(HANDLE handle, const std::string& host) {
  const size_t cut = host.find_last_of("\\/");
  if (cut == std::string::npos) return true;
  HANDLE parent = CreateFileW(WidePath(host.substr(0, cut)).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return true;  // nothing to compare with: the other checks stand
  const std::wstring folderPath = FinalPath(parent);
  CloseHandle(parent);
  const std::wstring filePath = FinalPath(handle);
  const std::string name = host.substr(cut + 1);
  std::wstring wide(name.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  if (folderPath.empty() || filePath.empty() || n <= 0) return true;
  wide.resize(static_cast<size_t>(n));
  for (wchar_t& c : wide) c = static_cast<wchar_t>(towlower(c));
  return filePath == folderPath + L"\\" + wide;
}

[[noreturn]] void RefuseLinked(const std::string& path) {
  throw FileError(path,
                  "cannot open the lock file: it is a link or a folder, which zorbin never opens or "
                  "writes through; remove it (zorbin makes the file again)",
                  ErrorKind::kOther, 0);
}

}  // namespace

FileLock::Attempt FileLock::TryTake(const std::string& path, const HostContext& context, Open open) {
  const std::string host = HostPath(path, context);
  CheckLinksOnTheWay(host, context);
  // A link in the lock file's place is refused before it is opened (the
  // attributes of the name, not of what it leads to), and the handle is
  // checked again below.
  const DWORD attributes = GetFileAttributesW(WidePath(host).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) RefuseLinked(path);
  // Shared every way: the lock, not the open, is what excludes. A link or
  // junction in its place is opened as itself, never followed, and refused.
  HANDLE handle = CreateFileW(WidePath(host).c_str(), GENERIC_READ | GENERIC_WRITE,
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
  // The attributes alone: GetFileInformationByHandle would ask for the volume
  // too, which is slow under Wine (file_index_win32.h).
  FILE_BASIC_INFO info{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) &&
      (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(handle);
    RefuseLinked(path);
  }
  if (!IsTheNamedFile(handle, host)) {
    CloseHandle(handle);
    RefuseLinked(path);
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
