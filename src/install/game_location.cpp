#include "install/game_location.h"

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

std::string LookUpGameFolder() {
  return GameFolderFromValue(
      ReadMachineRegistryValue(kGameKeyPath, kGameValueName, kGameValueBufferSize));
}

}  // namespace zorbin
