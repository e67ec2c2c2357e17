#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/under_wine_win32.h"
#include "platform/wine_locale.h"

namespace zorbin {
namespace {

// Wine passes the Unix environment on, so the locale variables are visible.
std::string Variable(const char* name) {
  char value[256];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

struct Locale {
  std::string setting;  // "LANG=de_DE", or "" for none
  bool ascii = false;   // C, POSIX or none: ASCII only
  bool utf8 = false;
};

// The locale setlocale(LC_CTYPE, "") takes: LC_ALL, else LC_CTYPE, else LANG.
Locale UnixLocale() {
  Locale locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string value = Variable(name);
    if (value.empty()) continue;
    locale.setting = std::string(name) + "=" + value;
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    locale.ascii = lower == "c" || lower == "posix";
    locale.utf8 = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    return locale;
  }
  locale.ascii = true;
  return locale;
}

constexpr const char* kStartIt = "start it in a UTF-8 locale, e.g. LANG=C.UTF-8 wine ...";

// Whether Wine makes "ü" the host name it is: asked of Wine itself, since a
// locale variable may name a locale this system does not have (which leaves
// Wine in the C locale all the same). nullopt when Wine cannot be asked.
std::optional<bool> WineKeepsNames() {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  const auto unixFileName =
      kernel32 != nullptr ? reinterpret_cast<UnixFileName>(
                                reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")))
                          : nullptr;
  if (unixFileName == nullptr) return std::nullopt;
  // No host name at all (Wine refuses the name it cannot convert) is a no.
  char* name = unixFileName(L"C:\\zorbin-\u00fc");
  if (name == nullptr) return false;
  const std::string host(name);
  HeapFree(GetProcessHeap(), 0, name);
  const std::string want = "zorbin-\xc3\xbc";  // a UTF-8 locale's
  const std::string latin1 = "zorbin-\xfc";     // a Latin-1 locale's
  return host.size() >= want.size() && (host.compare(host.size() - want.size(), want.size(), want) == 0 ||
                                        host.compare(host.size() - latin1.size(), latin1.size(), latin1) == 0);
}

}  // namespace

const std::string& WineLocaleProblem() {
  static const std::string problem = [] {
    if (!UnderWine()) return std::string();
    const Locale locale = UnixLocale();
    const std::optional<bool> keeps = WineKeepsNames();
    if (keeps ? *keeps : !locale.ascii) return std::string();
    return "Wine was started in the C locale (" +
           (locale.setting.empty() ? std::string("no LANG or LC_ALL")
                                   : locale.setting + (locale.ascii ? "" : ", which this system does not have")) +
           "), in which it cannot make file names with letters beyond ASCII: " + kStartIt;
  }();
  return problem;
}

const std::string& WineLocaleAdvice() {
  static const std::string advice = [] {
    if (!UnderWine()) return std::string();
    const Locale locale = UnixLocale();
    if (!WineLocaleProblem().empty()) return WineLocaleProblem();
    if (locale.utf8 || locale.ascii) return std::string();
    return "Wine was started in a locale that is not UTF-8 (" + locale.setting +
           "), in which it cannot make every file name: " + kStartIt;
  }();
  return advice;
}

}  // namespace zorbin
