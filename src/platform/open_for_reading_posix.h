// Opening a file for reading on POSIX, with the checks every reader of a file
// makes (MappedFile, SourceFile).
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/host_path.h"

namespace zorbin {

// Opens the file at `hostPath` (in the context's game through its root, see
// game_root.h) for reading, with `flags` added to O_RDONLY and
// O_CLOEXEC, and returns its descriptor, its status in `st`. A flag that only
// the file's owner may ask for (O_NOATIME) is dropped when refused: the file
// is read all the same. Raises FileError naming `path`, with nothing left
// open, when the file does not open ("cannot open for reading: <cause>") or is
// not a regular file, a folder among them ("cannot read: <cause>").
int OpenForReading(const std::string& path, const std::string& hostPath, const HostContext& host, int flags,
                   struct stat& st);

}  // namespace zorbin
