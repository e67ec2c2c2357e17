// A pack installed again on top of itself. When the pack is the newest
// install of the game already, a second install adds its new entries to the
// archives once more (two entries of one name, of which the game sees only
// the first) and writes what it replaces again. The command line refuses that
// without --again; the Windows program asks first.
#pragma once

#include <optional>
#include <string>

#include "platform/host_path.h"

namespace zorbin {

struct RepeatedInstall {
  int number = 0;         // the install in the history
  std::string time;       // as its journal has it (UTC)
  std::string packShort;  // the pack's short content id
  int added = 0;          // entries the install added: a second one adds them again
  int replaced = 0;
};

// The newest install of the game folder when it was of the pack at
// `packPath` (the same bytes), under the game's lock. nullopt when it was
// not, or when the history or the pack cannot be read (the install itself
// then says what is wrong with them).
std::optional<RepeatedInstall> FindRepeatedInstall(const std::string& gameFolder, const HostContext& host,
                                                   const std::string& packPath);

// What a second install would double, in a few words: "its 3 new entries
// would be in the game's archives twice", or, for a pack that only replaces,
// that nothing would be doubled.
std::string WhatWouldBeDoubled(const RepeatedInstall& repeated);

}  // namespace zorbin
