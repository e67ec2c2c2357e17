/*
 * Gives the different spellings of a file in a folder one index, and tests whether one resolved
 * path lies within another. IndexOf splits a spelling into components, has FolderAt resolve the
 * folders on the way, then matches the file by system id or, failing that, by a text key. Identity
 * builds on that result. Answers, refusals included, are cached and not refreshed, so an object
 * describes the files as first looked at.
 */
#include "platform/resolved_path.h"

#include <cstdio>

#include "text/ascii_case.h"
#include "platform/error.h"

namespace zorbin {

bool ResolvedInside(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  // The prefix must end at a separator: "/g/database" begins with "/g/data", but 'b' follows, so
  // it is outside.
  return path.size() == folder.size() || path[folder.size()] == '/' || (!folder.empty() && folder.back() == '/');
}

namespace {

constexpr size_t kOutside = static_cast<size_t>(-1);

// The components of a relative path, "." and ".." applied by name; false when
// ".." climbs out.
bool Components(const std::string& relative, std::vector<std::string>& parts) {
  std::string current;
  auto push = [&] {
    if (current.empty() || current == ".") {
    } else if (current == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(current);
    }
    current.clear();
    return true;
  };
  for (char c : relative) {
    if (c != '\\' && c != '/') {
      current += c;
    } else if (!push()) {
      return false;
    }
  }
  // Takes the last component, which no separator ends. "a\.." succeeds here with no parts left, so
  // the caller checks for that.
  return push();
}

std::string IdKey(const FileId& id) {
  char text[48];
  std::snprintf(text, sizeof text, "i:%llx:%llx\\", static_cast<unsigned long long>(id.volume),
                static_cast<unsigned long long>(id.file));
  return text;
}

}  // namespace

FolderFiles::FolderFiles(std::string folder, const HostContext& host) : folder_(std::move(folder)), host_(host) {}

const FolderFiles::Folder& FolderFiles::FolderAt(const std::vector<std::string>& parts, size_t count) {
  // The cache goes by the spelling as written; "Data\" and "data\" get separate entries that meet
  // through their key.
  std::string spelling;
  for (size_t i = 0; i < count; ++i) spelling += parts[i] + "\\";
  if (auto it = folders_.find(spelling); it != folders_.end()) return it->second;
  Folder f;
  if (count == 0) {
    f.exists = true;
    f.id = FolderId(folder_, host_);
  } else {
    const Folder parent = FolderAt(parts, count - 1);
    const std::string& name = parts[count - 1];
    std::optional<StoredName> stored;
    if (parent.exists) stored = LookUpName(folder_ + parent.relative, name, host_, true);
    f.relative = parent.relative + (stored ? stored->name : name) + "\\";
    f.exists = stored && stored->folder;
    if (f.exists) f.id = stored->id;
    // An id replaces the whole key so far, so two routes to one folder meet here. A missing folder
    // extends its parent's key instead: "Kits" under "i:1:2\" gives "i:1:2\kits\".
    f.key = f.exists && f.id ? IdKey(*f.id) : parent.key + FoldAsciiCase(stored ? stored->name : name) + "\\";
  }
  if (count == 0) f.key = f.id ? IdKey(*f.id) : std::string("t:");
  return folders_.emplace(spelling, std::move(f)).first->second;
}

std::optional<size_t> FolderFiles::IndexOf(const std::string& relative) {
  if (auto it = bySpelling_.find(relative); it != bySpelling_.end())
    return it->second.first == kOutside ? std::nullopt : std::optional<size_t>(it->second.first);
  std::vector<std::string> parts;
  if (!Components(relative, parts) || parts.empty()) {
    bySpelling_.emplace(relative, std::make_pair(kOutside, std::string()));
    return std::nullopt;
  }
  File file;
  std::string key;
  std::optional<FileId> id;
  if (folder_.empty()) {
    for (const std::string& p : parts) file.relative += (file.relative.empty() ? "" : "\\") + p;
    key = "t:" + FoldAsciiCase(file.relative);
  } else {
    try {
      const Folder& parent = FolderAt(parts, parts.size() - 1);
      std::optional<StoredName> stored;
      if (parent.exists) stored = LookUpName(folder_ + parent.relative, parts.back(), host_, false);
      // The file's own name keeps the letter case it is written in: a file
      // zorbin creates gets that name, and a replace keeps the stored one.
      const std::string& written = parts.back();
      // The stored name wins only when it differs by more than case: "ZORB~1.BIG" becomes the long
      // name, while "HOME.FSH" stays so though "home.fsh" is stored.
      file.relative = parent.relative +
                      (stored && !EqualIgnoringAsciiCase(stored->name, written) ? stored->name : written);
      file.exists = stored.has_value();
      if (stored) id = stored->id;
      key = parent.key + FoldAsciiCase(stored ? stored->name : parts.back());
    } catch (const Error&) {
      bySpelling_.emplace(relative, std::make_pair(kOutside, std::string()));
      return std::nullopt;
    }
  }
  const size_t cut = file.relative.find_last_of('\\');
  std::string name = cut == std::string::npos ? file.relative : file.relative.substr(cut + 1);
  size_t index;
  // The id goes first, since it also joins names whose text differs; the key serves files without
  // one.
  if (auto known = id ? byId_.find(*id) : byId_.end(); known != byId_.end()) {
    index = known->second;
  } else if (auto named = byKey_.find(key); named != byKey_.end()) {
    index = named->second;
  } else {
    index = files_.size();
    files_.push_back(std::move(file));
  }
  // emplace leaves existing entries alone, so a known file only gains further ways to be found.
  byKey_.emplace(key, index);
  if (id) byId_.emplace(*id, index);
  bySpelling_.emplace(relative, std::make_pair(index, std::move(name)));
  return index;
}

std::optional<std::string> FolderFiles::Identity(const std::string& relative) {
  const std::optional<size_t> index = IndexOf(relative);
  if (!index) return std::nullopt;
  const std::string& first = files_[*index].relative;
  // IndexOf has just recorded this spelling, so at() finds it.
  const std::string& name = bySpelling_.at(relative).second;
  const size_t cut = first.find_last_of('\\');
  const std::string firstName = cut == std::string::npos ? first : first.substr(cut + 1);
  if (!EqualIgnoringAsciiCase(name, firstName)) return first;
  // Folder part from the first spelling, name from this one: after "data\home.fsh",
  // "data\HOME.FSH" keeps its capitals.
  return first.substr(0, cut == std::string::npos ? 0 : cut + 1) + name;
}

}  // namespace zorbin
