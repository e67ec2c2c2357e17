// Reading one string value of the registry: the Win32 registry on Windows, a
// Wine prefix's system.reg on POSIX. This returns the value as stored; what
// counts as an acceptable value is decided by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_path.h"

namespace zorbin {

enum class RegistryStatus {
  kFound,      // value read; type and bytes are set
  kNoKey,      // key missing or not openable with the access asked for
  kNoValue,    // key present, value missing
  kTooLong,    // value larger than the buffer given
  kNotInCodePage,  // a string with a character the system's code page lacks
};

struct RegistryValue {
  RegistryStatus status = RegistryStatus::kNoKey;
  uint32_t type = 0;           // REG_SZ = 1, REG_EXPAND_SZ = 2, REG_DWORD = 4, ...
  std::vector<uint8_t> bytes;  // as stored, a string's zero terminator included
  std::string source;          // where it was read from, for `zorbin where`
  std::string text;            // kNotInCodePage: the string, in UTF-8, for messages
};

// Reads `valueName` under HKEY_LOCAL_MACHINE\`keyPath`, asking for read and
// write access, into a buffer of `bufferSize` bytes. On a 64-bit system the key
// is looked up where a 32-bit program sees it. On POSIX the registry is that of
// the context's Wine prefix, and strings come back in its code page.
RegistryValue ReadMachineRegistryValue(const std::string& keyPath, const std::string& valueName,
                                       uint32_t bufferSize, const HostContext& host);

}  // namespace zorbin
