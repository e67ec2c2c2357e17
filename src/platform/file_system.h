// File-system operations beyond reading and atomic replacing: durable removal,
// folders, free space. Paths are system paths of the context given (see HostPath).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_path.h"

namespace zorbin {

// Removes the file and makes the removal durable (its folder is flushed). A file
// that is not there is no failure. Raises FileError naming the path.
void RemoveFileDurably(const std::string& path, const HostContext& host);

// Renames `from` over `to` (same folder) and makes it durable: afterwards `to`
// is wholly the old `from`. Raises FileError naming `to`.
void MoveFileDurably(const std::string& from, const std::string& to, const HostContext& host);

// Creates the folder when it is missing (its parent must exist) and makes its
// entry durable; `onlyForOwner`: a folder that only its owner may enter
// (POSIX mode 0700; an existing one of this user's is narrowed to it), for
// files that keep copies of other files. Raises
// FileError naming the path.
void CreateFolderDurably(const std::string& path, const HostContext& host, bool onlyForOwner = false);

// Bytes free for this process on the volume holding `folder`, or nullopt when
// the system cannot tell.
std::optional<uint64_t> FreeBytes(const std::string& folder, const HostContext& host);

// Why a new file cannot be written in `folder`, or nullopt when it can.
// Writes nothing: the system is asked (POSIX: faccessat with the effective
// ids; Windows: whether the folder opens for adding a file).
std::optional<std::string> FolderNotWritable(const std::string& folder, const HostContext& host);

// True when the existing file cannot be replaced by a new one: on Linux when
// it is immutable or append-only, which stops even root. A read-only mode or
// attribute stops no replace of zorbin's (the new file keeps it), so it does
// not count.
bool IsUnreplaceableFile(const std::string& path, const HostContext& host);

// Whether another process holds the existing file open so that replacing it
// would go wrong: nullopt when none does; else the holder as players know it
// ("fifa2005.exe, process 1234"), or "" when the system does not say.
// Windows: a handle without delete sharing, as a running game holds its
// archives (a replace fails). Linux: a process of this user with the file
// open (the game under Wine, which would go on reading the old file), found
// in /proc/*/fd; a Wine process is named by its Windows program.
std::optional<std::string> HeldOpenBy(const std::string& path, const HostContext& host);
// HeldOpenBy of each path, asked at once (Linux: one pass over /proc).
std::vector<std::optional<std::string>> HeldOpenByEach(const std::vector<std::string>& paths,
                                                      const HostContext& host);
inline bool IsHeldOpen(const std::string& path, const HostContext& host) { return HeldOpenBy(path, host).has_value(); }

}  // namespace zorbin
