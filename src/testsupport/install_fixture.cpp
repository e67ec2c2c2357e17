/*
 * Prepares the game folder and writes packs for install tests; the pack file does not exist until
 * Pack is called.
 */
#include "testsupport/install_fixture.h"

#include <filesystem>

namespace zorbin::test {

InstallFixture::InstallFixture() {
  std::filesystem::create_directories(dir_.Path("game/data"));
  game_ = dir_.Path("game") + "/";
  pack_ = dir_.Path("files.data");
}

void InstallFixture::Pack(const std::vector<ScriptRecord>& script, std::vector<Entry> files,
                          const std::string& scriptName) {
  // The script becomes the last entry, after the caller's files.
  files.push_back({scriptName, MakeScript(script)});
  WriteFileBytes(pack_, MakeBig(files));
}

}  // namespace zorbin::test
