// Making a pack ("files.data") from a manifest, and reading one back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "install/pack_manifest.h"

namespace zorbin {

struct PackSummary {
  size_t records = 0;  // records in install.exec
  size_t files = 0;    // entries stored besides install.exec
};

// Writes a pack at `packPath` holding "install.exec" (first) and then each
// distinct entry name once, in the order the manifest first names it. FILE is
// read from `manifestFolder` + FILE (`manifestFolder` empty or ending in a
// separator). Refused, with FormatError naming `sourceName` and the line: a
// target, or a loose record's target + entry name, that the installer would
// refuse as unsafe; one entry name (letter case ignored, as the installer looks
// names up) given two files with different contents; the name "install.exec"
// itself. Raises FileError for a file that cannot be read or a pack that cannot
// be written; a file already at `packPath` is then left as it was.
PackSummary CreatePack(const std::vector<ManifestRecord>& records,
                       const std::string& manifestFolder, const std::string& sourceName,
                       const std::string& packPath);

}  // namespace zorbin
