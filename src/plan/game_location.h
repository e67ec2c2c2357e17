// Finding the game: the folder FIFA 2005's installer stored in the registry.
#pragma once

#include <string>

#include "platform/registry.h"

namespace zorbin {

inline constexpr const char* kGameKeyPath = "SOFTWARE\\EA SPORTS\\FIFA 2005";
inline constexpr const char* kGameValueName = "Install Dir";
inline constexpr unsigned kGameValueBufferSize = 255;

// The game folder a registry value gives: empty unless the value is a REG_SZ or
// REG_EXPAND_SZ string, stored empty or with a final zero byte, that fits the
// 255-byte buffer; otherwise the text up to its first zero byte with a
// backslash appended unless it already ends in one. Nothing is expanded.
std::string GameFolderFromValue(const RegistryValue& value);

// True when the host folder `hostFolder` (a host path, as HostPath
// gives it) holds data\zdata_NN.big, letter case ignored: what makes a folder
// the game's, whatever names it.
bool HoldsGameArchives(const std::string& hostFolder);

// Why a value the registry read gives no game folder (its type, its length,
// no final zero, empty), or "" when it gives one.
std::string WhyFoundValueGivesNoFolder(const RegistryValue& value);

// Why the registry's value gives no game folder (the lookup as well as the
// value), or "" when it gives one.
std::string WhyValueGivesNoFolder(const RegistryValue& value);

// Why the folder a usable value names is no game folder (missing, or without
// data\zdata_NN.big), or "" when it is the game's. `folder` is a system path
// in `host`.
std::string WhyFolderIsNoGame(const std::string& folder, const HostContext& host);

// Reads the value and applies GameFolderFromValue; empty also when the folder
// it names is no game folder (missing, or emptied by an uninstall), so that
// nothing is looked for or created there. The registry and the folder are
// those of `host`. When it is empty, `whyNotFound` (if given) := why, in the
// words above.
std::string LookUpGameFolder(const HostContext& host, std::string* whyNotFound = nullptr);

}  // namespace zorbin
