#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/host_name.h"
#include "platform/host_path.h"
#include "text/ascii_case.h"
#include "platform/error.h"

namespace zorbin {
namespace {

bool Exists(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

// Appends `component` to `folder`, preferring an existing entry that matches it
// ignoring case when the exact name is not there.
std::string Join(const std::string& folder, const std::string& component) {
  std::string base = folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
  std::string exact = base + component;
  if (component == "." || component == ".." || Exists(exact)) return exact;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return exact;
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    if (EqualIgnoringAsciiCase(component, entry->d_name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found.empty() ? exact : base + found;
}

// The path's text in UTF-8, the form of the host's names, as Wine converts a
// narrow name: through the code page the program's narrow text is in. The
// error names the path as the program has it, game text like every path in
// a message, which the front end shows once.
std::string HostText(const std::string& path, int codePage) {
  if (codePage == 0) return path;
  std::optional<std::string> text = HostNameOfGameName(GameText(path), codePage);
  if (!text) throw Error(path, "the name is not text of code page " + std::to_string(codePage));
  return *text;
}

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && EqualIgnoringAsciiCase(text.substr(0, start.size()), start);
}

// The host folder of a drive letter (lower case): the prefix's dosdevices link,
// or for C: a prefix's drive_c when the prefix has no dosdevices (Wine makes
// them when it first starts; a prefix copied or unpacked may lack them).
std::string DriveFolder(char letter, const HostContext& context) {
  const std::string link = WinePrefix(context) + "/dosdevices/" + letter + ":";
  const std::string driveC = WinePrefix(context) + "/drive_c";
  if (letter == 'c' && !Exists(link) && Exists(driveC)) return driveC;
  return link;
}

}  // namespace

std::string WinePrefix(const HostContext& context) {
  if (!context.winePrefix.empty()) return context.winePrefix;
  if (const char* env = std::getenv("WINEPREFIX"); env != nullptr && *env != '\0') return env;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.wine";
}

std::string VerbatimHostPath(const std::string& hostFolder, const GameText& rest) {
  return kVerbatimHostMark + hostFolder + kVerbatimHostMark + rest.bytes();
}

std::string PathInMessages(const std::string& path) {
  size_t verbatimEnd = 0;
  if (!path.empty() && path[0] == kVerbatimHostMark) {
    verbatimEnd = path.find(kVerbatimHostMark, 1);
    if (verbatimEnd == std::string::npos) return path;
    ++verbatimEnd;
  }
  // What follows ": " is no part of the path: an entry's name in an archive
  // ("…/zdata_05.big: kits\\home.fsh"), which is the game's.
  const size_t end = std::min(path.find(": ", verbatimEnd), path.size());
  if (verbatimEnd == 0 && path.find('/') >= end) return path;
  std::string shown = path;
  std::replace(shown.begin() + static_cast<std::ptrdiff_t>(verbatimEnd),
               shown.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
  return shown;
}

std::string AbsolutePath(const std::string& path, const HostContext& context) {
  // The folder as the host names it, its links and "." and ".." resolved; the
  // file's own name kept as given (text of the code page, as messages show it).
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string host;
  try {
    host = HostPath(path, context);
  } catch (const Error&) {
    return path;
  }
  const size_t hostSlash = host.find_last_of('/');
  const std::string folder = hostSlash == std::string::npos ? "." : hostSlash == 0 ? "/" : host.substr(0, hostSlash);
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  std::free(real);
  if (name.find(kVerbatimHostMark) != std::string::npos || name.empty())
    return VerbatimHostPath(resolved + (resolved == "/" ? "" : "/") + host.substr(hostSlash + 1));
  return VerbatimHostPath(resolved == "/" ? "" : resolved, GameText("/" + name));
}

std::string HostPath(const std::string& path, const HostContext& context) {
  std::string rest;
  std::string host;
  if (!path.empty() && path[0] == kVerbatimHostMark) {
    const size_t end = path.find(kVerbatimHostMark, 1);
    host = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (end == std::string::npos || end + 1 == path.size()) return host;
    rest = HostText(path.substr(end + 1), context.codePage);
  } else {
    rest = HostText(path, context.codePage);
  }
  bool drive = false;
  bool unixPath = false;
  // "\\?\" and "\??\" spell the same paths without Win32's rewriting.
  if (host.empty() && (StartsWith(rest, "\\\\?\\") || StartsWith(rest, "\\??\\"))) {
    rest.erase(0, 4);
    if (StartsWithIgnoringCase(rest, "unix\\") || StartsWithIgnoringCase(rest, "unix/")) {
      // Wine's own spelling of a host path.
      rest.erase(0, 4);
      unixPath = true;
    } else if (StartsWithIgnoringCase(rest, "unc\\")) {
      rest = "\\" + rest.substr(3);
    }
  }
  if (!host.empty()) {
    // The verbatim folder, with the rest resolved in it.
  } else if (unixPath) {
    host = "/";
  } else if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    // The dosdevices link itself is followed by the kernel; only the part
    // after it needs case matching.
    host = DriveFolder(FoldAscii(rest[0]), context);
    rest = rest.substr(2);
    drive = true;
  } else if (StartsWith(rest, "\\\\")) {
    // \\server\share\...: Wine keeps the shares it knows as dosdevices/unc/server/share.
    host = WinePrefix(context) + "/dosdevices/unc";
    rest = rest.substr(2);
    drive = true;
  } else if (!rest.empty() && rest[0] == '\\') {
    // Rooted: on the current drive, which is C: for a game Wine starts.
    host = DriveFolder('c', context);
    drive = true;
  } else if (!rest.empty() && rest[0] == '/') {
    host = "/";
  }
  std::vector<std::string> parts;
  std::string current;
  // Windows resolves "." and ".." in a drive's path by the names alone, and
  // ".." at the drive's root stays there ("C:\..\g1" is "C:\g1"); the host
  // would climb out of the drive's folder instead.
  auto push = [&] {
    if (current.empty()) return;
    if (drive && current == ".") {
    } else if (drive && current == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(current);
    }
    current.clear();
  };
  for (char c : rest) {
    if (c == '/' || c == '\\') {
      push();
    } else {
      current += c;
    }
  }
  push();
  for (const std::string& part : parts) host = Join(host, part);
  if (host.empty()) host = ".";
  return host;
}

// A name the code page cannot hold names nothing on disk.
bool PathExists(const std::string& path, const HostContext& context) {
  struct stat st;
  try {
    return ::stat(HostPath(path, context).c_str(), &st) == 0;
  } catch (const Error&) {
    return false;
  }
}

bool FolderExists(const std::string& path, const HostContext& context) {
  struct stat st;
  try {
    return ::stat(HostPath(path, context).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } catch (const Error&) {
    return false;
  }
}

}  // namespace zorbin
