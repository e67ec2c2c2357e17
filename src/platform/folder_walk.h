// The host's files as the tools see them: every file under a folder with the
// entry name it gets, and the files a pattern with * and ? matches. Portable:
// std::filesystem keeps the host's own form of each name (UTF-16 on Windows),
// which host_name.h turns into the game's bytes and the host paths
// the rest of zorbin opens files by, never through a narrow string of the
// library's own choosing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorbin {

struct WalkedFile {
  std::string hostPath;    // the folder as given, then the file's path below it
  std::string below;       // the file's path below the folder (host text)
  std::string name;        // that path with "\" between parts, bytes of the code page
};

struct FolderListing {
  std::vector<WalkedFile> files;      // ordered by name, byte by byte
  std::vector<std::string> problems;  // one sentence per file that cannot become an entry
};

// Every regular file under `folder` (a host path), links to files
// included, links to folders not followed, in byte order of their names, so
// the same folder always gives the same archive whatever order the file
// system lists it in. Leaves out temp files of interrupted writes and the
// files in `skip` (canonical paths: the command's own outputs). A file is a
// problem instead when its name holds a backslash (which separates folders in
// an entry name), or holds a character `codePage` or the system's narrow
// paths cannot hold.
FolderListing ListFolderFiles(const std::string& folder, int codePage,
                              const std::vector<std::filesystem::path>& skip);

// The canonical form of a host path, for comparing with the files
// ListFolderFiles finds; the path as it is when it cannot be made canonical.
std::filesystem::path CanonicalOfHostPath(const std::string& hostPath);

// True when the text holds * or ?.
bool HasWildcards(std::string_view text);

// The paths that `pattern` matches, * standing for any run of characters and
// ? for one within a part of the path, letters compared ignoring ASCII case
// (as Windows does); sorted. Each is the pattern with its wild parts replaced
// by the names found. Empty when nothing matches.
std::vector<std::filesystem::path> MatchWildcards(const std::filesystem::path& pattern);

// Wildcard matching of one name, as MatchWildcards does it (UTF-8 text; ?
// is one character, not one byte).
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace zorbin
