#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/game_root.h"

#include "platform/ascii_case.h"
#include "platform/error.h"

namespace zorbin {

class GameRoot {
 public:
  GameRoot(std::string folder, bool elevated) : folder_(std::move(folder)), elevated_(elevated) {}
  const std::string& folder() const { return folder_; }
  bool elevated() const { return elevated_; }

 private:
  std::string folder_;  // ends in a separator
  bool elevated_;
};

namespace {

// Wine runs every program as an administrator of its own, whose rights are
// all the Unix user's: there, a link gives no reach beyond its maker's that
// the Unix user lacks, and the player's own links (data on another disk,
// which Wine shows as links) must work.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool Elevated() {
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
  HANDLE handle = CreateFileA(link.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

}  // namespace

HostContext WithGameRoot(const std::string& gameFolder, const HostContext& host) {
  HostContext context = host;
  std::string folder = gameFolder;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  context.root = std::make_shared<const GameRoot>(folder, Elevated());
  return context;
}

const char* GameRootMethod() { return "handles"; }

void UseOneCallResolveForTests(bool) {}

void CheckLinksOnTheWay(const std::string& path, const HostContext& host) {
  const GameRoot* root = host.root.get();
  if (root == nullptr || !root->elevated()) return;
  const std::string& base = root->folder();
  if (path.size() <= base.size() || !EqualIgnoringAsciiCase(path.substr(0, base.size()), base)) return;
  std::string prefix = base;
  for (size_t i = base.size(); i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
    prefix = path.substr(0, i);
    if (prefix.empty() || prefix.back() == '\\' || prefix.back() == '/' || prefix.size() <= base.size()) continue;
    const DWORD attributes = GetFileAttributesA(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;  // the rest is yet to be made
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !LinkOwnerTrusted(prefix)) {
      throw FileError(path,
                      "\"" + prefix + "\" is a link or junction that its owner (not an administrator) "
                      "could have pointed anywhere, and zorbin, running as administrator, does not follow "
                      "it; replace it by the folder or file itself, or run zorbin without administrator "
                      "rights",
                      ErrorKind::kOther, 0);
    }
  }
}

}  // namespace zorbin
