// Text from a pack or a file name, made safe to show: a pack's name or an
// entry's path may hold control characters (escape sequences, bells, line
// breaks) that a terminal or a message box would act on.
#pragma once

#include <string>

namespace zorbin {

// Control characters (below 0x20, and 0x7f) as "\xHH", and "\" before them
// doubled only where it would read as such an escape; every other byte as it
// is (names are in the game's code page, converted for display later).
std::string Printable(const std::string& text);

}  // namespace zorbin
