/*
 * Carries out removal, renaming and folder creation through the wide Win32 calls, and answers
 * questions about free space and whether a folder or file can be written or replaced. The
 * operations that change something first check the links on the path, then pass CheckFault, and
 * only then touch the disk, so an injected failure leaves the volume as it was. Their system
 * errors become a FileError, while the queries report theirs in the return value.
 */
#include <windows.h>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/game_root.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/wide_path_win32.h"

namespace zorbin {

void RemoveFileDurably(const std::string& path, const HostContext& host) {
  CheckLinksOnTheWay(path, host);
  CheckFault(FileOp::kRemove, path);
  if (!DeleteFileW(WidePath(path).c_str())) {
    // Read at once, since building the message may make system calls that overwrite the last
    // error.
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return;
    throw FileError(path, "cannot remove: " + SystemErrorText(static_cast<int>(err)),
                    static_cast<int>(err));
  }
}

void MoveFileDurably(const std::string& from, const std::string& to, const HostContext& host) {
  CheckLinksOnTheWay(from, host);
  CheckLinksOnTheWay(to, host);
  CheckFault(FileOp::kRename, to);
  // Write-through makes the call return only once the move is on disk. Without
  // MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a copy, which
  // could be cut off halfway.
  if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    throw FileError(to, "cannot replace: " + SystemErrorText(static_cast<int>(err)), static_cast<int>(err));
  }
}

// The owner-only flag is ignored here: with null security attributes the new folder takes its
// access list from its parent.
void CreateFolderDurably(const std::string& path, const HostContext& host, bool) {
  CheckLinksOnTheWay(path, host);
  CheckFault(FileOp::kCreate, path);
  std::string folder = path;
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (!CreateDirectoryW(WidePath(folder).c_str(), nullptr)) {
    const DWORD err = GetLastError();
    // A plain file of that name gives the same error code, so only a real folder counts as
    // success.
    if (err == ERROR_ALREADY_EXISTS && FolderExists(folder, host)) return;
    throw FileError(path, "cannot create the folder: " + SystemErrorText(static_cast<int>(err)),
                    static_cast<int>(err));
  }
}

std::optional<uint64_t> FreeBytes(const std::string& folder, const HostContext&) {
  if (const std::optional<uint64_t> fake = FakeFreeBytes()) return fake;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(WidePath(folder.empty() ? nullptr : folder).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  // The figure available to the calling user, which a disk quota can make smaller than the
  // volume's total free space.
  return static_cast<uint64_t>(available.QuadPart);
}

std::optional<std::string> FolderNotWritable(const std::string& folder, const HostContext&) {
  // The folder's access list is asked by opening the folder for adding a
  // file, which makes none.
  HANDLE h = CreateFileW(WidePath(folder).c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A missing folder ends up here too, with the system's text as the reason.
  if (h == INVALID_HANDLE_VALUE) return SystemErrorText(static_cast<int>(GetLastError()));
  CloseHandle(h);
  return std::nullopt;
}

bool IsUnreplaceableFile(const std::string&, const HostContext&) {
  // The read-only attribute is lifted for the replace and put on the new file.
  return false;
}

std::optional<std::string> HeldOpenBy(const std::string& path, const HostContext&) {
  // Asking for delete access with every sharing granted fails only when an
  // open handle denies delete sharing, which is what a replace needs.
  HANDLE handle = CreateFileW(WidePath(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return std::nullopt;
  }
  // The empty string means held by an unnamed program. Other errors, such as a missing file or
  // denied access, say nothing about a holder and count as not held.
  if (GetLastError() == ERROR_SHARING_VIOLATION) return std::string();
  return std::nullopt;
}

std::vector<std::optional<std::string>> HeldOpenByEach(const std::vector<std::string>& paths,
                                                      const HostContext& host) {
  // One answer per path in the same order, so callers can match them by index.
  std::vector<std::optional<std::string>> holders;
  for (const std::string& path : paths) holders.push_back(HeldOpenBy(path, host));
  return holders;
}

}  // namespace zorbin
