// Reading values out of the text of a Wine registry file (system.reg), without
// Wine. Kept apart from the file access so it can be tested and fuzzed on any
// system.
//
// The file is a list of key sections, "[Software\\EA SPORTS\\FIFA 2005] <time>",
// each followed by value lines such as "name"="text", @=..., "n"=dword:0000002a,
// "n"=str(2):"text" or "n"=hex(7):41,00,... Names and strings are escaped the
// way Wine writes them (\\, \", \n, \xNNNN, octal, ...). Key and value names
// match ignoring ASCII letter case, as on Windows.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/code_page.h"
#include "platform/registry.h"

namespace zorbin {

// Finds `valueName` ("" for the default value) under `keyPath`, relative to the
// file's root (HKEY_LOCAL_MACHINE for system.reg), as a 32-bit program sees it:
// in a 64-bit prefix ("#arch=win64") keys below Software are read from
// Software\Wow6432Node. Strings come back in narrow form with their zero
// terminator, as the "A" registry functions return them: in `codePage`, so the
// buffer size counts the bytes of that form. A string with a character the
// code page lacks gives kNotInCodePage (and its text in UTF-8). A value needing
// more than `bufferSize` bytes gives kTooLong. `source` is set to the key
// looked at, "[Software\Wow6432Node\EA SPORTS\FIFA 2005]", in UTF-8.
// `as32Bit` false reads the keys as they stand, as a 64-bit program sees them.
RegistryValue FindWineRegistryValue(std::string_view fileText, std::string_view keyPath,
                                    std::string_view valueName, uint32_t bufferSize,
                                    int codePage = kDefaultCodePage, bool as32Bit = true);

// The system's ANSI code page as the file records it: the "ACP" value of
// System\CurrentControlSet\Control\Nls\CodePage (Wine keeps CurrentControlSet as
// a link to ControlSet001, which is followed). kDefaultCodePage when absent or
// not a number.
int FindWineCodePage(std::string_view fileText);

}  // namespace zorbin
