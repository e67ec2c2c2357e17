// Making a pack ("files.data") from a manifest, and reading one back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pack/pack_manifest.h"
#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

struct PackSummary {
  size_t records = 0;  // records in install.exec
  size_t files = 0;    // entries stored besides install.exec
  // What the pack holds that installs may stumble on, each naming the line:
  // a loose file into a folder that the game does not have.
  std::vector<std::string> warnings;
};

// A manifest that cannot be made into a pack, with every problem found in it:
// each a complete sentence naming the manifest and line ("m.txt: line 3: ...").
// what() is "<manifest>: N problems; nothing was written".
class PackProblems : public FormatError {
 public:
  PackProblems(const std::string& sourceName, std::vector<std::string> problems);
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// Writes a pack at `packPath` holding "install.exec" (first) and then each
// distinct entry name once, in the order the manifest first names it. FILE is
// read from `manifestFolder` + FILE (`manifestFolder` empty or ending in a
// separator). A record whose FILE is a folder stands for one record per file
// under it, in byte-wise order of their names: each named by its path relative
// to the folder with backslashes, after the record's entry name as a prefix
// (a backslash between; "." parts of the prefix dropped, so `as .` gives no
// prefix). A FILE with * or ? stands for the files (and folders) it matches,
// each named by its path as FILE would be, or, with `as NAME`, by its path
// below the pattern's first wild part after NAME as a prefix. Names found on
// disk become bytes of `codePage`. A record whose FILE is a picture and whose
// entry name ends in ".fsh" stores the shape file made of it (CreateFsh, with
// the record's format, mipmaps and like; the image named after the picture's
// first four letters); a folder's or pattern's pictures, when the record has
// one of those options, each go in so, named with ".fsh" for their extension.
//
// Every problem is gathered before anything is written and raised together as
// PackProblems: a record's target, or a loose record's target + entry name,
// that the installer would refuse as unsafe; a picture that cannot be made
// into a shape file, and picture options on a record that is no picture
// going into a .fsh entry; the manifest's own problems
// (lines it could not read); a pattern that matches nothing; a file name
// `codePage` cannot hold; one entry name (letter case
// ignored, as the installer looks names up) given two files with different
// contents; the name "install.exec" itself; a file that cannot be read; a
// folder without files; an entry name longer than a script record holds.
// Raises FileError for a pack that cannot be written; a file already at
// `packPath` is then left as it was. A pack gets no header index (.bh): the
// game reads those only beside its own archives.
// Messages show the game's names through `shown` (see NameShown). The folder
// and the pack are system paths in `host`.
PackSummary CreatePack(const Manifest& manifest, const std::string& manifestFolder,
                       const std::string& sourceName, const std::string& packPath, const HostContext& host,
                       int codePage, const NameShown& shown = {});

}  // namespace zorbin
