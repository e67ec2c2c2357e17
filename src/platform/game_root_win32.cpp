#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/game_root.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_index_win32.h"
#include "platform/under_wine_win32.h"
#include "platform/wide_path_win32.h"

namespace zorbin {

// Which file or folder a handle is: the volume and the file's index on it.
struct FileId {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId& o) const { return volume == o.volume && index == o.index; }
};

class GameRoot {
 public:
  // How a folder below the game was found the first time it was passed: a
  // folder or a link (reparse point), the entry itself, and the folder it
  // leads to (the same unless it is a link).
  struct Seen {
    bool link = false;
    FileId entry;
    FileId reached;
  };

  GameRoot(std::string folder, bool elevated, HANDLE handle, FileId id)
      : folder_(std::move(folder)), elevated_(elevated), handle_(handle), id_(id) {}
  ~GameRoot() { CloseHandle(handle_); }
  GameRoot(const GameRoot&) = delete;
  GameRoot& operator=(const GameRoot&) = delete;
  const std::string& folder() const { return folder_; }
  bool elevated() const { return elevated_; }
  // The game folder opened at the start, which the name must still lead to.
  FileId id() const { return id_; }

  // Remembers `now` for `key` (a folder below the game, lower case) the first
  // time; later, with `strict`, raises FileError naming `path` when the folder
  // is not the one first seen. Returns what was remembered.
  Seen Judge(const std::string& key, const std::string& shown, const Seen& now, const std::string& path,
             bool strict) const;
  // What was remembered for `key`, if anything.
  bool Remembered(const std::string& key, Seen& seen) const;

 private:
  std::string folder_;  // ends in a separator
  bool elevated_;
  HANDLE handle_;  // kept open (sharing everything) for as long as the root lives
  FileId id_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  mutable std::map<std::string, Seen> seen_;
};

namespace {

bool Elevated() {
  // Wine runs every program as an administrator of its own, whose rights are
  // all the Unix user's: there, a link gives no reach beyond its maker's that
  // the Unix user lacks, and the player's own links (data on another disk,
  // which Wine shows as links) must work.
  if (UnderWine()) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

// The owners whose links an elevated program may follow: they could reach
// anything it can anyway.
bool TrustedOwner(PSID owner) {
  if (owner == nullptr) return false;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid))
    return true;
  PSID installer = nullptr;
  if (!ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer))
    return false;
  const bool same = EqualSid(owner, installer) != 0;
  LocalFree(installer);
  return same;
}

// The owner of the link or junction itself (not of what it leads to) is
// trusted.
bool LinkOwnerTrusted(const std::string& link) {
  HANDLE handle = CreateFileW(WidePath(link).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool trusted = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
                       TrustedOwner(owner);
  if (descriptor != nullptr) LocalFree(descriptor);
  CloseHandle(handle);
  return trusted;
}

[[noreturn]] void Changed(const std::string& path, const std::string& folder, const char* now) {
  throw FileError(path,
                  "the folder \"" + folder + "\" changed while zorbin was working on the game (" + now +
                      "), so nothing is written through it; run the command again",
                  ErrorKind::kOther, 0);
}

bool IdOf(HANDLE handle, FileId& id, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (attributes != nullptr) *attributes = info.dwFileAttributes;
  return true;
}

// Opens `path` only to ask what it is (no data access, every sharing
// granted): the entry itself with `follow` false, else what it leads to.
HANDLE OpenToLook(const std::string& path, bool follow) {
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool LookAt(const std::string& path, bool follow, FileId& id, DWORD* attributes = nullptr) {
  HANDLE handle = OpenToLook(path, follow);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdOf(handle, id, attributes);
  CloseHandle(handle);
  return known;
}

// As LookAt, the index alone (see file_index_win32.h): the volume is the one
// of the folder the entry is in, which the caller knows.
bool IndexAt(const std::string& path, bool follow, uint64_t& index, DWORD* attributes = nullptr) {
  HANDLE handle = OpenToLook(path, follow);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = FileIndexOf(handle, index, attributes);
  CloseHandle(handle);
  return known;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part of `path` below the game folder, or false when it is not below it.
bool BelowGame(const std::string& path, const GameRoot& root) {
  const std::string& base = root.folder();
  return path.size() > base.size() && EqualIgnoringAsciiCase(path.substr(0, base.size()), base);
}

std::string KeyOf(const std::string& relative) {
  std::string key = FoldAsciiCase(relative);
  for (char& c : key)
    if (c == '/') c = '\\';
  return key;
}

}  // namespace

GameRoot::Seen GameRoot::Judge(const std::string& key, const std::string& shown, const Seen& now,
                               const std::string& path, bool strict) const {
  AcquireSRWLockExclusive(&lock_);
  const auto [it, fresh] = seen_.try_emplace(key, now);
  const Seen first = it->second;
  ReleaseSRWLockExclusive(&lock_);
  if (fresh || !strict) return first;
  if (first.link == now.link && first.entry == now.entry && first.reached == now.reached) return first;
  Changed(path, shown,
          now.link && !first.link   ? "a link now"
          : !now.link && first.link ? "no longer the link it was"
                                    : "another folder now");
}

bool GameRoot::Remembered(const std::string& key, Seen& seen) const {
  AcquireSRWLockShared(&lock_);
  const auto it = seen_.find(key);
  const bool found = it != seen_.end();
  if (found) seen = it->second;
  ReleaseSRWLockShared(&lock_);
  return found;
}

HostContext WithGameRoot(const std::string& gameFolder, const HostContext& host) {
  HostContext context = host;
  std::string folder = gameFolder;
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  // Kept open, sharing everything, so the player may still rename or remove
  // the folder; what it is stays known by its id.
  HANDLE handle = OpenToLook(folder, true);
  FileId id;
  if (handle == INVALID_HANDLE_VALUE || !IdOf(handle, id)) {
    const int err = static_cast<int>(GetLastError());
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    throw FileError(gameFolder, "cannot open the game folder: " + SystemErrorText(err), err);
  }
  folder += '\\';
  context.root = std::make_shared<const GameRoot>(folder, Elevated(), handle, id);
  return context;
}

const char* GameRootMethod() { return "handles"; }

void UseOneCallResolveForTests(bool) {}

void CheckLinksOnTheWay(const std::string& path, const HostContext& host, bool write) {
  const GameRoot* root = host.root.get();
  if (root == nullptr || !BelowGame(path, *root)) return;
  const std::string& base = root->folder();
  // A temp file being written is read back only to follow the write: its way
  // is held to the write's.
  size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  if (IsTempFileName(path.substr(last))) write = true;
  // The game folder's name must still lead to the folder opened at the start
  // (by its index: a folder of another volume with the very same index is
  // not told apart).
  uint64_t game = 0;
  if (write && IndexAt(base.substr(0, base.size() - 1), true, game) && game != root->id().index)
    Changed(path, base.substr(0, base.size() - 1), "another folder now");
  // The volume of the folder looked in: an entry that is no link is on the
  // volume of the folder that holds it.
  DWORD volume = root->id().volume;
  for (size_t i = base.size(); i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string prefix = path.substr(0, i);
    if (prefix.size() <= base.size() || IsSeparator(prefix.back())) continue;
    const bool atFile = i == path.size();
    // Only an elevated run has anything to ask of a link, and of the file
    // itself; a folder already seen is looked at again only to be judged
    // strictly (a write).
    if (atFile && !root->elevated()) return;
    const std::string key = atFile ? std::string() : KeyOf(prefix.substr(base.size()));
    if (!atFile && !write && !root->elevated()) {
      GameRoot::Seen seen;
      if (root->Remembered(key, seen)) {
        volume = seen.reached.volume;
        continue;
      }
    }
    // The entry itself, never what it leads to: a link is seen as a link.
    GameRoot::Seen now;
    DWORD attributes = 0;
    now.entry.volume = volume;
    if (!IndexAt(prefix, false, now.entry.index, &attributes)) return;  // the rest is yet to be made
    now.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (now.link && root->elevated() && !LinkOwnerTrusted(prefix)) {
      throw FileError(path,
                      "\"" + prefix + "\" is a link or junction that its owner (not an administrator) "
                      "could have pointed anywhere, and zorbin, running as administrator, does not follow "
                      "it; replace it by the folder or file itself, or run zorbin without administrator "
                      "rights",
                      ErrorKind::kOther, 0);
    }
    // The last component is the file (or the folder to make), not a folder on the way.
    if (atFile) return;
    now.reached = now.entry;
    if (now.link && !LookAt(prefix, true, now.reached)) return;
    volume = now.reached.volume;
    root->Judge(key, prefix, now, path, write);
  }
}

void CheckOpenedInPlace(intptr_t file, const std::string& path, const HostContext& host) {
  const GameRoot* root = host.root.get();
  if (root == nullptr || !BelowGame(path, *root)) return;
  const std::string& base = root->folder();
  size_t cut = path.size();
  while (cut > base.size() && !IsSeparator(path[cut - 1])) --cut;
  while (cut > base.size() && IsSeparator(path[cut - 1])) --cut;
  FileId expected = root->id();
  if (cut > base.size()) {
    GameRoot::Seen seen;
    if (!root->Remembered(KeyOf(path.substr(base.size(), cut - base.size())), seen)) return;
    expected = seen.reached;
  }
  // Where the system says the handle is, and the folder that holds it there.
  std::vector<wchar_t> name(MAX_PATH + 1);
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  DWORD n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= name.size()) return;  // the system cannot say: the checks by name stand
  std::wstring folder(name.data(), n);
  const size_t slash = folder.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return;
  folder.resize(slash);
  HANDLE parent = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // By its index (see CheckLinksOnTheWay).
  uint64_t index = 0;
  const bool known = parent != INVALID_HANDLE_VALUE && FileIndexOf(parent, index);
  if (parent != INVALID_HANDLE_VALUE) CloseHandle(parent);
  if (known && index != expected.index)
    Changed(path, cut > base.size() ? path.substr(0, cut) : base.substr(0, base.size() - 1), "another folder now");
}

}  // namespace zorbin
