// Paths that come from a pack (the script's targets, entry names written as
// loose files) are untrusted: joined to the game folder they must stay inside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorbin {

// Why `relative` may not be joined to a folder, or nullopt when it may. Refused:
// an absolute path, a drive letter or any colon, a leading "\" or "/", a UNC or
// "\\?\" prefix, a ".." component, a reserved device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, also with an extension or trailing spaces), and a
// component ending in a dot or a space. The empty path is allowed.
// `folder` names the folder in the reason ("it climbs out of the game folder").
std::optional<std::string> UnsafePathReason(const std::string& relative,
                                            std::string_view folder = "the game folder");

// Why a file may not be written at `relative` inside a folder, or nullopt: the
// rule above, and the path must end in a file's own name. One that ends in a
// separator or in "." names a folder: an atomic write would make its temp file
// beside that folder (for the game folder itself, outside it), and an archive
// there would get its header index inside it. Every file zorbin writes from a
// pack or an archive is judged by this.
std::optional<std::string> UnsafeFilePathReason(const std::string& relative,
                                                std::string_view folder = "the game folder");

}  // namespace zorbin
