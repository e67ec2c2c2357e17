// Where a path really leads, for deciding whether two spellings are one place.
//
// Text comparison is not enough: ".\a", "A", "a." (Windows drops trailing dots
// and spaces), an 8.3 short name such as "ZORB~1" (Windows, Wine) and a
// symbolic link or junction on the way all reach the same folder. ResolvedPath
// resolves the longest part of the path that exists through the system (links,
// "." and "..", letter case, short names), appends the rest as the system
// would name it, and folds ASCII letter case, so that equal results are one
// place. Paths are system paths of the context given (see HostPath).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_path.h"

namespace zorbin {

// Separators are "/"; no trailing separator. Raises Error when the path
// cannot be spelt on the host (see HostPath).
std::string ResolvedPath(const std::string& path, const HostContext& host);

// Whether `path` resolves to `folder` itself or to something inside it; both
// are results of ResolvedPath.
bool ResolvedInside(const std::string& path, const std::string& folder);

// What the system calls one file or folder: equal for every path that
// reaches it (device and inode on POSIX, volume serial and file index on
// Windows).
struct FileId {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FileId&) const = default;
};

// One name looked up in a folder, as the folder holds it.
struct StoredName {
  // Narrow text of the context's code page: the letter case as stored, and on
  // Windows (and Wine) an 8.3 short name as its long name.
  std::string name;
  bool folder = false;
  std::optional<FileId> id;  // nullopt when the system does not say
};

// Looks `name` (one component, neither "." nor "..") up in `folder` (a system
// path ending in a separator): the exact name first, else one equal to it
// ignoring ASCII letter case, as Windows and Wine find files. A link as the
// name is looked at itself unless `follow` (a file zorbin replaces is a name
// renamed over, never written through; a folder on the way is followed).
// nullopt when there is no such name. These are the identity's only looks at
// the file system.
std::optional<StoredName> LookUpName(const std::string& folder, const std::string& name, const HostContext& host,
                                     bool follow);
// The id of the folder itself (links followed), or nullopt.
std::optional<FileId> FolderId(const std::string& folder, const HostContext& host);

// The files of one folder (the game folder), each known once however it is
// spelt: letter case, "." and "..", doubled separators, "/" for "\", 8.3
// short names, links on the way. A file's identity is its path relative to
// the folder with each existing folder on the way as the folder holds it and
// the rest as written, "." and empty components dropped and ".." taking away
// the component before it by name (as Windows resolves them, links or not),
// "\" between. The file's own name is the stored one where it is another
// name (an 8.3 short name), but keeps the letter case it is written in: a
// file zorbin creates is named so, and one it replaces keeps its stored name
// whatever the case it is written in. A link inside the folder stays a
// component of the identity: it is not replaced by where it leads, which may
// be outside the folder (the data folder moved to another disk). Two
// spellings are one file, too, when the system says so: the same file id, or
// (for a file not there yet) the same folder and the same name ignoring
// case; the first spelling met names it.
//
// Without a folder ("") only the text is judged: the identity is the path
// with its components normalised, and letter case decides nothing.
class FolderFiles {
 public:
  FolderFiles(std::string folder, const HostContext& host);

  struct File {
    std::string relative;  // the identity
    bool exists = false;   // when it was first looked at
  };
  // The index of the file `relative` names (new ones are added), or nullopt
  // when ".." climbs out of the folder or the name cannot be spelt on the
  // host. Each spelling is resolved once.
  std::optional<size_t> IndexOf(const std::string& relative);
  const File& at(size_t index) const { return files_[index]; }
  size_t size() const { return files_.size(); }
  // The identity of the file `relative` names, its own name in the letter
  // case of `relative`; nullopt as for IndexOf.
  std::optional<std::string> Identity(const std::string& relative);

 private:
  struct Folder {
    std::string relative;  // the identity of the folder, "" or ending in "\"
    bool exists = false;
    std::optional<FileId> id;
    // What two spellings of it share: its id where it exists, else the key of
    // the folder it would be made in and its name, folded.
    std::string key;
  };
  const Folder& FolderAt(const std::vector<std::string>& parts, size_t count);

  std::string folder_;
  HostContext host_;
  std::vector<File> files_;
  std::map<std::string, std::pair<size_t, std::string>> bySpelling_;  // index, own file name
  std::map<std::string, size_t> byKey_;                // folded identity, or folder id + folded name
  std::map<FileId, size_t> byId_;
  std::map<std::string, Folder> folders_;              // by folded identity
};

}  // namespace zorbin
