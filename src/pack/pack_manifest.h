// The plain-text manifest pack authors write to describe an install script,
// and the same text printed back from any pack's script.
//
// One record per line, three fields, optionally followed by `as NAME`:
//
//   KIND  TARGET  FILE  [as NAME [format F] [mipmaps N|auto] [like FILE.fsh]]
//
//   KIND    loose | add | replace | archive-op:N | raw:I:O
//           loose = a loose file (inArchive 0), add / replace = archive records
//           with operation 0 / 1, archive-op:N = an archive record with
//           operation N (N other than 0 and 1 does nothing at install time),
//           raw:I:O = inArchive I and operation O exactly as stored (what a
//           script with unusual bytes prints back as). Numbers are 0..255.
//   TARGET  the record's target: the archive ("data\zdata_01.big") or, for a
//           loose file, the folder prefix ("data\kits\"); `-` or "" for empty.
//   FILE    the file to store, relative to the manifest's folder ("/" or "\"
//           separate folders). The record's fileName, which is also the pack
//           entry's name, is FILE with every "/" turned into "\", unless
//           `as NAME` gives it.
//   format, mipmaps, like
//           for a picture (.png .bmp .tga .psd .jpg .jpeg) that goes into the
//           pack as a shape file: F is a format of `fsh create` (8888, dxt1,
//           ...), N a count of mipmaps from 0 to 15 or `auto`, and FILE.fsh
//           (below the manifest's folder, like FILE) a shape file whose shape
//           the new one takes. Each at most once, in any order.
//
// Fields are separated by spaces or tabs. A field that is empty, holds a space,
// a tab or a control character, or starts with a double quote is written in
// double quotes; inside quotes \" is a quote, \\ a backslash and \xHH the byte
// HH, and any other backslash stands for itself, so that a Windows path needs
// no doubling ("kits\Trikot Köln.fsh"). Outside quotes every byte stands for
// itself, backslashes included. A line whose first non-blank character is `#`
// is a comment; blank lines are ignored. The keyword `as` is recognised only
// unquoted, in the fourth field.
//
// Text: a manifest that is well-formed UTF-8 (with or without a byte-order
// mark, which is skipped) is read as UTF-8, as editors save text today, and its
// names are converted to the game's code page; any other manifest is bytes of
// that code page, as older ones are. \xHH is a byte of the code page in both.
// The same manifest gives the same names on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pack/install_script.h"
#include "text/game_text.h"

namespace zorbin {

struct ManifestRecord {
  uint8_t inArchive = 0;
  uint8_t operation = 0;
  std::string target;     // bytes of the code page
  std::string file;       // the file as a host path below the manifest's folder
  std::string entryName;  // the record's fileName and the pack entry's name (code page bytes)
  bool named = false;     // the name came from `as NAME`
  // How a picture becomes a shape file on the way into the pack; empty when
  // the manifest does not say. `like` is a host path, as `file`.
  std::string format;
  std::string mipmaps;
  std::string like;
  bool HasPictureOptions() const { return !format.empty() || !mipmaps.empty() || !like.empty(); }
  int line = 0;           // 1-based line of the manifest
};

struct ManifestProblem {
  int line = 0;
  std::string text;  // "<sourceName>: line N: <cause>"
};

struct Manifest {
  std::vector<ManifestRecord> records;
  // Each line that could not be read; the lines after one are read all the same.
  std::vector<ManifestProblem> problems;
};

// How messages show a name of the game (bytes of the code page) to a person:
// the program passes its way of printing them; empty shows the bytes.
using NameShown = std::function<std::string(const GameText&)>;

// Parses a manifest whose names are for code page `codePage`.
Manifest ParseManifest(std::string_view text, const std::string& sourceName, int codePage,
                       const NameShown& shown = {});

// A name in double quotes with \" \\ and \xHH (for control characters), the
// form in which every listing prints a name that cannot stand bare.
// With a `codePage`, a name that is no text of it also has \xHH for each byte
// that is no character on its own, so that printed as text it still reads back
// as the same bytes.
std::string QuotedName(const std::string& name, int codePage = 0);

// The KIND word for a record's two bytes.
std::string ManifestKind(uint8_t inArchive, uint8_t operation);

// A field as the manifest writes it: bare when it can be, quoted otherwise.
// `emptyAsDash` writes the empty text as `-` (the TARGET field). With a
// `codePage`, a field that is no text of it is quoted (see QuotedName).
std::string QuoteManifestField(const std::string& text, bool emptyAsDash = false, int codePage = 0);

// One manifest line (no line break) for a script record: KIND TARGET FILE,
// where FILE is the record's fileName. ParseManifest of it gives back the same
// bytes, target and fileName; with a `codePage`, also after the line has been
// printed as text of it and read back as UTF-8.
std::string FormatManifestLine(const InstallRecord& record, int codePage = 0);

// FILE with "/" turned into "\".
std::string EntryNameForFile(const std::string& file);

}  // namespace zorbin
