// Entries of an archive as the command line picks them and as files written
// below a folder: what `big extract` and `preview` do alike.
//
// Entry names are bytes of the game's code page; arguments and the files
// written are the host's. The crossing happens here, once for both commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "big/big_archive.h"

namespace zorbin::cli {

// An entry name as messages show it: the letters it stands for in `codePage`,
// as the program prints text (\xNN for a byte that is no letter).
std::string ShownName(const std::string& name, int codePage);

// ShownName in double quotes.
std::string QuotedEntryName(const std::string& name, int codePage);

// "entry 3 \"kits\\a.fsh\"".
std::string EntryLabel(int index, const std::string& name, int codePage);

// The folders and file of an entry name: split at "\" and "/", with empty and
// "." parts dropped (both stay in place, as on Windows).
std::vector<std::string> NameParts(const std::string& name);

// The first `count` parts joined by `separator`.
std::string JoinParts(const std::vector<std::string>& parts, size_t count, char separator);

// NAME and GLOB arguments as bytes of the game's code page, matched as the
// game looks names up: ASCII case ignored, "/" the same as "\". A GLOB is
// shell-style (* ? [set]).
class EntryPatterns {
 public:
  // Raises ToolError naming an argument that `codePage` cannot hold.
  EntryPatterns(const std::vector<std::string>& arguments, int codePage);

  size_t size() const { return keys_.size(); }
  bool IsGlob(size_t k) const { return globs_[k]; }
  bool Matches(size_t k, const std::string& name) const;

 private:
  std::vector<std::string> keys_;
  std::vector<bool> globs_;
};

struct EntrySelection {
  std::vector<int> chosen;        // in directory order
  std::vector<size_t> unmatched;  // arguments that picked nothing
};

// The entries the arguments pick: with none, every entry; a NAME picks the
// entries it names. `globPicks` (when given) narrows what a GLOB, or the lack
// of any argument, picks: preview takes only the shape files of a folder.
EntrySelection SelectEntries(const BigArchive& archive, const EntryPatterns& patterns,
                             const std::function<bool(const std::string&)>& globPicks = {});

// An entry's file below the output folder: the host's names of its folders
// and file (Köln stored as the byte F6 is written as Köln).
struct EntryFile {
  int index;
  std::vector<std::string> parts;
};

// Checks every chosen entry before a single byte is written, as an archive is
// untrusted input: a name the install's safe-path rule refuses, one naming a
// folder, one the code page or the host cannot hold, or one whose path runs
// into another entry's file is refused; all are printed and ToolError (naming
// `subject`) is raised. Of names that differ only in letter case (one file on
// Windows, and HostPath finds existing names ignoring case too) the first is
// kept and the others are left out with a note.
std::vector<EntryFile> PlanEntryFiles(const BigArchive& archive, const std::vector<int>& chosen,
                                        const std::string& subject, int codePage);

// The host path of a planned file below `dir`, with `suffix` added to its
// name; its folders are created.
std::string PrepareEntryFile(const std::string& dir, const EntryFile& file, const std::string& suffix = "");

}  // namespace zorbin::cli
