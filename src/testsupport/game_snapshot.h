// Every file of a game folder with its bytes, keyed by its path relative to
// the folder with '/' ("data/zdata_01.big"): what the install and undo tests
// compare before and after.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorbin::test {

using GameFiles = std::map<std::string, std::vector<uint8_t>>;

// The game's files; with `history`, the install history's too, but never its
// lock file, whose note of who holds the game each run writes anew.
GameFiles SnapshotOfGame(const std::filesystem::path& game, bool history = false);

// The temp files zorbin left anywhere under `folder` (full paths): none,
// after a run that ended, however it ended.
std::vector<std::string> TempFilesUnder(const std::filesystem::path& folder);

}  // namespace zorbin::test
