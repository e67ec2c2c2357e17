#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "text/ascii_case.h"
#include "platform/error.h"
#include "platform/host_name.h"
#include "platform/host_path.h"
#include "platform/resolved_path.h"

namespace zorbin {

std::string ResolvedPath(const std::string& path, const HostContext& context) {
  // HostPath already finds each existing part ignoring letter case, as Wine
  // does; weakly_canonical resolves links, "." and ".." of the part that
  // exists and normalises the rest.
  std::error_code ec;
  std::filesystem::path host = std::filesystem::absolute(HostPath(path, context), ec);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(host, ec);
  if (ec) resolved = host.lexically_normal();
  std::string text = FoldAsciiCase(resolved.generic_string());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

namespace {

FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<StoredName> LookUpName(const std::string& folder, const std::string& name, const HostContext& host,
                                     bool follow) {
  std::string hostFolder = HostPath(folder, host);
  if (hostFolder.empty() || hostFolder.back() != '/') hostFolder += '/';
  std::string wanted = name;
  if (host.codePage != 0) {
    std::optional<std::string> utf8 = HostNameOfGameName(GameText(name), host.codePage);
    if (!utf8)
      throw Error(name,
                  "the name is not text of code page " + std::to_string(host.codePage));
    wanted = std::move(*utf8);
  }
  StoredName found;
  std::string stored = wanted;
  struct stat st;
  if (::lstat((hostFolder + stored).c_str(), &st) != 0) {
    // Not there as written: a name equal to it ignoring letter case, as Wine
    // finds it.
    stored.clear();
    if (DIR* dir = ::opendir(hostFolder.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        if (EqualIgnoringAsciiCase(wanted, entry->d_name)) {
          stored = entry->d_name;
          break;
        }
      }
      ::closedir(dir);
    }
    if (stored.empty() || ::lstat((hostFolder + stored).c_str(), &st) != 0) return std::nullopt;
    // Equal but for ASCII letters, so the code page holds it as it holds the name.
    if (host.codePage != 0) {
      std::optional<GameText> narrow = GameNameOfHostName(stored, host.codePage);
      found.name = narrow ? narrow->bytes() : name;
    } else {
      found.name = stored;
    }
  } else {
    found.name = name;
  }
  struct stat target;
  if (follow && S_ISLNK(st.st_mode) && ::stat((hostFolder + stored).c_str(), &target) == 0) st = target;
  found.folder = S_ISDIR(st.st_mode);
  found.id = IdOf(st);
  return found;
}

std::optional<FileId> FolderId(const std::string& folder, const HostContext& host) {
  struct stat st;
  try {
    if (::stat(HostPath(folder, host).c_str(), &st) != 0) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return IdOf(st);
}

}  // namespace zorbin
