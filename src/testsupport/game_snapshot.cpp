/*
 * Walks a folder tree to record its files' bytes, or to list leftover temp files, so that tests
 * can compare a game before and after a run.
 */
#include "testsupport/game_snapshot.h"

#include "platform/atomic_file.h"
#include "testsupport/temp_dir.h"

namespace zorbin::test {

GameFiles SnapshotOfGame(const std::filesystem::path& game, bool history) {
  GameFiles files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(game)) {
    const std::string rel = std::filesystem::relative(e.path(), game).generic_string();
    if (rel == "zorbin-history/lock" || (!history && rel.starts_with("zorbin-history"))) continue;
    // Folders are not recorded, so an empty one left behind does not show in a comparison.
    if (e.is_regular_file()) files[rel] = ReadFileBytes(e.path());
  }
  return files;
}

std::vector<std::string> TempFilesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> temps;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (IsTempFileName(e.path().filename().string())) temps.push_back(e.path().string());
  }
  return temps;
}

}  // namespace zorbin::test
