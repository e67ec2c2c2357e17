#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/wine_locale.h"

namespace zorbin {
namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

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

}  // namespace

const std::string& WineLocaleProblem() {
  static const std::string problem = [] {
    if (!UnderWine()) return std::string();
    const Locale locale = UnixLocale();
    if (!locale.ascii) return std::string();
    return "Wine was started in the C locale (" +
           (locale.setting.empty() ? std::string("no LANG or LC_ALL") : locale.setting) +
           "), in which it cannot make file names with letters beyond ASCII: " + kStartIt;
  }();
  return problem;
}

const std::string& WineLocaleAdvice() {
  static const std::string advice = [] {
    if (!UnderWine()) return std::string();
    const Locale locale = UnixLocale();
    if (locale.utf8) return std::string();
    if (locale.ascii) return WineLocaleProblem();
    return "Wine was started in a locale that is not UTF-8 (" + locale.setting +
           "), in which it cannot make every file name: " + kStartIt;
  }();
  return advice;
}

}  // namespace zorbin
