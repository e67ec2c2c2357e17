#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "text/ascii_case.h"
#include "platform/file_index_win32.h"
#include "platform/resolved_path.h"
#include "platform/wide_path_win32.h"

namespace zorbin {
namespace {

std::string FullPath(const std::string& path) {
  // Makes it absolute, applies "." and "..", and drops trailing dots and
  // spaces of each part, as every file operation would.
  const std::wstring wide = WidePath(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return HostPathOfWide(std::wstring(buffer.data(), n));
    buffer.resize(n + 1);
  }
}

// The existing file or folder as the system finally reaches it: links and
// junctions followed, short names long, letter case as stored.
bool FinalPath(const std::string& existing, std::string& out) {
  const std::wstring wide = WidePath(existing);
  HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    std::vector<wchar_t> buffer(MAX_PATH * 4);
    const DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (n > 0 && n < buffer.size()) {
      out = HostPathOfWide(std::wstring(buffer.data(), n));
      if (out.rfind("\\\\?\\UNC\\", 0) == 0) out = "\\\\" + out.substr(8);
      else if (out.rfind("\\\\?\\", 0) == 0) out = out.substr(4);
      return true;
    }
  }
  std::vector<wchar_t> buffer(MAX_PATH * 4);
  const DWORD n = GetLongPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return false;
  out = HostPathOfWide(std::wstring(buffer.data(), n));
  return true;
}

}  // namespace

std::string ResolvedPath(const std::string& path, const HostContext&) {
  std::string full = FullPath(path);
  while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  // The longest existing part, then the parts that do not exist yet.
  std::string existing = full, rest;
  std::string resolved;
  for (;;) {
    if (GetFileAttributesW(WidePath(existing).c_str()) != INVALID_FILE_ATTRIBUTES && FinalPath(existing, resolved)) break;
    const size_t cut = existing.find_last_of("\\/");
    if (cut == std::string::npos || cut + 1 >= existing.size()) {
      resolved = existing;
      break;
    }
    rest = existing.substr(cut + 1) + (rest.empty() ? "" : "\\" + rest);
    // "C:\x" goes up to "C:\", never to "C:" (the drive's current folder).
    existing.resize(cut == 2 && existing[1] == ':' ? 3 : cut);
  }
  if (!rest.empty()) {
    if (resolved.empty() || (resolved.back() != '\\' && resolved.back() != '/')) resolved += '\\';
    resolved += rest;
  }
  std::string text = FoldAsciiCase(resolved);
  std::replace(text.begin(), text.end(), '\\', '/');
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

namespace {

HANDLE OpenToLook(const std::string& path, bool follow) {
  return CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

std::optional<FileId> IdOfPath(const std::string& path, bool follow) {
  HANDLE handle = OpenToLook(path, follow);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The volume serial number of each folder names are looked up in, asked once
// (see file_index_win32.h): an entry that is no link, or a link looked at
// itself, is on its folder's volume.
std::optional<uint64_t> VolumeOfFolder(const std::string& folder) {
  static SRWLOCK lock = SRWLOCK_INIT;
  static std::map<std::string, std::optional<uint64_t>> known;
  const std::string key = FoldAsciiCase(folder);
  AcquireSRWLockShared(&lock);
  auto it = known.find(key);
  const bool found = it != known.end();
  std::optional<uint64_t> volume = found ? it->second : std::nullopt;
  ReleaseSRWLockShared(&lock);
  if (found) return volume;
  if (const std::optional<FileId> id = IdOfPath(folder, true)) volume = id->volume;
  AcquireSRWLockExclusive(&lock);
  known.emplace(key, volume);
  ReleaseSRWLockExclusive(&lock);
  return volume;
}

// `link`: the entry is a link (or junction), which, followed, leads anywhere:
// its volume is asked.
std::optional<FileId> IdInFolder(const std::string& folder, const std::string& path, bool follow, bool link) {
  if (follow && link) return IdOfPath(path, true);
  HANDLE handle = OpenToLook(path, follow);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  uint64_t index = 0;
  const bool ok = FileIndexOf(handle, index);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  const std::optional<uint64_t> volume = VolumeOfFolder(folder);
  if (!volume) return IdOfPath(path, follow);
  return FileId{*volume, index};
}

}  // namespace

std::optional<StoredName> LookUpName(const std::string& folder, const std::string& name, const HostContext&,
                                     bool follow) {
  // FindFirstFile would take these as a pattern; no file has them in its name.
  if (name.find_first_of("*?") != std::string::npos) return std::nullopt;
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(WidePath(base + name).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  StoredName found;
  // The long name as stored, whether `name` was it in another letter case or
  // its 8.3 short name.
  found.name = HostPathOfWide(data.cFileName);
  found.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found.id = IdInFolder(base, base + found.name, follow, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  return found;
}

std::optional<FileId> FolderId(const std::string& folder, const HostContext&) { return IdOfPath(folder, true); }

}  // namespace zorbin
