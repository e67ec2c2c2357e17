#include <windows.h>

#include <algorithm>

#include "platform/error.h"
#include "platform/host_path.h"
#include "platform/wine_locale.h"
#include "platform/wide_path_win32.h"

namespace zorbin {

// The system takes the name as it is; only Wine in the C locale would put a
// name beyond ASCII under another one (wine_locale.h), so that is refused.
std::string HostPath(const std::string& path, const HostContext&) {
  if (!WineLocaleProblem().empty() &&
      std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    throw Error(path, WineLocaleProblem());
  return path;
}
std::string VerbatimHostPath(const std::string& hostFolder, const GameText& rest) {
  return hostFolder + rest.bytes();
}

std::string PathInMessages(const std::string& path) { return path; }

std::string AbsolutePath(const std::string& path, const HostContext&) {
  const std::wstring wide = WidePath(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return HostPathOfWide(full);
    }
    full.resize(n);
  }
}

// Kept so callers need not care which system they run on; Windows has no prefix.
std::string WinePrefix(const HostContext& context) { return context.winePrefix; }

bool PathExists(const std::string& path, const HostContext&) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FolderExists(const std::string& path, const HostContext&) {
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zorbin
