#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/host_path.h"
#include "platform/registry.h"
#include "platform/wine_registry.h"

namespace zorbin {

// Without Windows the game's setup has written its key into a Wine prefix;
// HKEY_LOCAL_MACHINE of a prefix is its system.reg.
RegistryValue ReadMachineRegistryValue(const std::string& keyPath, const std::string& valueName,
                                       uint32_t bufferSize) {
  std::string prefix = WinePrefix();
  if (prefix.empty()) {
    const char* home = std::getenv("HOME");
    prefix = std::string(home != nullptr ? home : "") + "/.wine";
  }
  std::string file = prefix + "/system.reg";
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  RegistryValue value = FindWineRegistryValue(text, keyPath, valueName, bufferSize);
  value.source = file + " " + value.source;
  return value;
}

}  // namespace zorbin
