// The Wine prefix of a Lutris game, read from the game's file
// (~/.config/lutris/games/<game>.yml), which Lutris writes with PyYAML:
//
//   game:
//     exe: /home/me/Games/fifa-2005/drive_c/Program Files/EA SPORTS/FIFA 2005/fifa2005.exe
//     prefix: "/home/me/Games/Fu\xDFball 2005"
//   wine:
//     version: lutris-7.2
//
// PyYAML writes a letter beyond ASCII as an escape in a double-quoted scalar
// and folds a long scalar over several lines, so the file is read by a YAML
// parser (libyaml), not line by line. Lutris runs only on Linux, and only the
// Linux program links the parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorbin {

// The `prefix` of the top-level `game` mapping, in UTF-8; nullopt when the
// text is no YAML, the key is missing, or its value is empty, null or no
// scalar.
std::optional<std::string> LutrisGamePrefix(std::string_view yaml);

}  // namespace zorbin
