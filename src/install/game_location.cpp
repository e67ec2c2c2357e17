/*
 * Finds the game's folder from a machine registry value and accepts it only if archives are found
 * in it. The value is checked and turned into a folder ending in a backslash, then the host's
 * spelling of that folder is searched. An empty string means no usable folder at either stage.
 */
#include "install/game_location.h"

#include <filesystem>
#include <system_error>

#include "fat/file_table.h"
#include "platform/ascii_case.h"
#include "platform/host_name.h"
#include "platform/host_path.h"

namespace zorbin {

std::string GameFolderFromValue(const RegistryValue& value) {
  if (value.status != RegistryStatus::kFound) return {};
  if (value.type != 1 && value.type != 2) return {};  // REG_SZ, REG_EXPAND_SZ
  if (value.bytes.size() > kGameValueBufferSize) return {};
  // A string stored without its terminator could run into whatever follows it
  // in the buffer; only properly ended (or empty) values count.
  if (!value.bytes.empty() && value.bytes.back() != 0) return {};
  std::string folder;
  for (uint8_t b : value.bytes) {
    if (b == 0) break;
    folder.push_back(static_cast<char>(b));
  }
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  return folder;
}

// Names are compared without case, as a host's file system may tell Data from data. A listing
// error ends its loop, so a missing or unreadable folder counts as holding nothing.
bool HoldsGameArchives(const std::string& hostFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::directory_iterator it(FsPathOfSystemPath(hostFolder), ec), end; !ec && it != end; it.increment(ec)) {
    if (!EqualIgnoringAsciiCase(it->path().filename().string(), "data")) continue;
    std::error_code inner;
    for (fs::directory_iterator f(it->path(), inner); !inner && f != end; f.increment(inner)) {
      if (ZdataArchiveNumber(f->path().filename().string()) != 0) return true;
    }
  }
  return false;
}

std::string LookUpGameFolder(const HostContext& host) {
  const std::string folder =
      GameFolderFromValue(ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize, host));
  // The host spelling serves only this search; the caller gets the registry's own.
  if (!folder.empty() && !HoldsGameArchives(HostPath(folder, host))) return {};
  return folder;
}

}  // namespace zorbin
