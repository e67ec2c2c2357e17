// Paths that come from a pack (the script's targets, entry names written as
// loose files) are untrusted: joined to the game folder they must stay inside it.
#pragma once

#include <optional>
#include <string>

namespace zorbin {

// Why `relative` may not be joined to a folder, or nullopt when it may. Refused:
// an absolute path, a drive letter or any colon, a leading "\" or "/", a UNC or
// "\\?\" prefix, a ".." component, a reserved device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, also with an extension or trailing spaces), and a
// component ending in a dot or a space. The empty path is allowed.
std::optional<std::string> UnsafePathReason(const std::string& relative);

}  // namespace zorbin
