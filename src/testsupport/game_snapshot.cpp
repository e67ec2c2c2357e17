#include "testsupport/game_snapshot.h"

#include "testsupport/temp_dir.h"

namespace zorbin::test {

GameFiles SnapshotOfGame(const std::filesystem::path& game, bool history) {
  GameFiles files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(game)) {
    const std::string rel = std::filesystem::relative(e.path(), game).generic_string();
    if (rel == "zorbin-history/lock" || (!history && rel.starts_with("zorbin-history"))) continue;
    if (e.is_regular_file()) files[rel] = ReadFileBytes(e.path());
  }
  return files;
}

}  // namespace zorbin::test
