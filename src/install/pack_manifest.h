// The plain-text manifest pack authors write to describe an install script,
// and the same text printed back from any pack's script.
//
// One record per line, three fields, optionally followed by `as NAME`:
//
//   KIND  TARGET  FILE  [as NAME]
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
//
// Fields are separated by spaces or tabs. A field that is empty, holds a space,
// a tab or a control character, or starts with a double quote is written in
// double quotes; inside quotes \" is a quote, \\ a backslash and \xHH the byte
// HH, and any other backslash is an error. Outside quotes every byte stands for
// itself, backslashes included. A line whose first non-blank character is `#`
// is a comment; blank lines are ignored. A UTF-8 byte-order mark at the start
// of the text is skipped. The keyword `as` is recognised only
// unquoted, in the fourth field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/install_script.h"

namespace zorbin {

struct ManifestRecord {
  uint8_t inArchive = 0;
  uint8_t operation = 0;
  std::string target;
  std::string file;       // as the manifest writes it
  std::string entryName;  // the record's fileName and the pack entry's name
  int line = 0;           // 1-based line of the manifest
};

// Parses a manifest. Raises FormatError(sourceName, "line N: ...") for the first
// malformed line.
std::vector<ManifestRecord> ParseManifest(std::string_view text, const std::string& sourceName);

// The KIND word for a record's two bytes.
std::string ManifestKind(uint8_t inArchive, uint8_t operation);

// A field as the manifest writes it: bare when it can be, quoted otherwise.
// `emptyAsDash` writes the empty text as `-` (the TARGET field).
std::string QuoteManifestField(const std::string& text, bool emptyAsDash = false);

// One manifest line (no line break) for a script record: KIND TARGET FILE,
// where FILE is the record's fileName. ParseManifest of it gives back the same
// bytes, target and fileName.
std::string FormatManifestLine(const InstallRecord& record);

// FILE with "/" turned into "\".
std::string EntryNameForFile(const std::string& file);

}  // namespace zorbin
