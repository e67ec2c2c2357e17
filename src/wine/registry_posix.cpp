#include <fstream>
#include <iterator>

#include "text/code_page.h"
#include "platform/host_path.h"
#include "platform/registry.h"
#include "wine/wine_registry.h"

namespace zorbin {

// Without Windows the game's setup has written its key into a Wine prefix;
// HKEY_LOCAL_MACHINE of a prefix is its system.reg.
RegistryValue ReadMachineRegistryValue(const std::string& keyPath, const std::string& valueName,
                                       uint32_t bufferSize, const HostContext& host) {
  // WinePrefix already falls back to $WINEPREFIX and then ~/.wine.
  std::string file = WinePrefix(host) + "/system.reg";
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Strings come back in the code page narrow paths are in, so that HostPath
  // turns the game folder back into the host's name for it.
  const int codePage = host.codePage != 0 ? host.codePage : kDefaultCodePage;
  RegistryValue value = FindWineRegistryValue(text, keyPath, valueName, bufferSize, codePage);
  value.source = file + " " + value.source;
  return value;
}

}  // namespace zorbin
