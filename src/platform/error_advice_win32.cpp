#include <windows.h>

#include <algorithm>

#include "platform/error_advice.h"
#include "platform/host_path.h"
#include "platform/wine_locale.h"
#include "platform/wide_path_win32.h"

namespace zorbin {
namespace {

// The text goes out in the system's code page, as every narrow text does: the
// dash where the code page has one, else a hyphen.
std::string Dash() {
  const wchar_t dash[] = L"\u2014";
  char out[8] = {};
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, dash, 1, out, sizeof out, nullptr, &defaulted);
  return n > 0 && !defaulted ? std::string(out, static_cast<size_t>(n)) : std::string("-");
}

// A replace of a file another process holds open fails as "access denied" as
// often as with a sharing violation; opening it with every sharing mode tells
// the two apart: only a handle that shares nothing refuses that.
bool HeldByAnotherProgram(const std::string& path, const HostContext& host) {
  HANDLE h = CreateFileW(WidePath(HostPath(path, host)).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    // Readable attributes do not rule out a holder that denies writing.
    h = CreateFileW(WidePath(HostPath(path, host)).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return false;
    }
  }
  const DWORD err = GetLastError();
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

}  // namespace

std::string AdministratorAdvice() { return "access denied: run it from an administrator console"; }

std::string HeldOpenAdvice() { return "another program has it open " + Dash() + " close the game and try again"; }
std::string HeldOpenBefore(const std::string& holder) {
  return std::string("another program has it open (") + (holder.empty() ? "the game?" : holder) + ") " + Dash() +
         " close it and try again";
}

std::string AdviceFor(const Error& e, const HostContext& host) {
  // Under Wine in a locale that is not UTF-8, a name beyond ASCII may fail
  // for no reason of its own.
  if (!WineLocaleAdvice().empty() && e.cause() != WineLocaleAdvice() &&
      std::any_of(e.path().begin(), e.path().end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return WineLocaleAdvice();
  switch (e.kind()) {
    case ErrorKind::kSharing:
      return HeldOpenAdvice();
    case ErrorKind::kReadOnly:
      return "the game's folder is on a read-only medium";
    case ErrorKind::kAccessDenied:
      if (HeldByAnotherProgram(e.path(), host))
        return HeldOpenAdvice();
      return AdministratorAdvice();
    default:
      return {};
  }
}

}  // namespace zorbin
