// Any text as a Wine system.reg: lookups never crash, and a value found never
// exceeds the buffer it was asked into. The first byte picks the buffer size
// and the lookup; the rest is the file.
#include "fuzz_support.h"
#include "wine/wine_registry.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t bufferSize = data[0] == 0 ? 260 : data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  struct Query {
    std::string_view key, value;
  };
  static constexpr Query kQueries[] = {
      {"SOFTWARE\\EA SPORTS\\FIFA 2005", "Install Dir"},
      {"Software\\EA SPORTS\\FIFA 2005", ""},
      {"software\\wine", "Version"},
      {"", ""},
      {"Software\\Wow6432Node\\EA SPORTS\\FIFA 2005", "install dir"},
  };
  for (const Query& q : kQueries) {
    RegistryValue v = FindWineRegistryValue(text, q.key, q.value, bufferSize);
    if (v.status == RegistryStatus::kFound) FUZZ_CHECK(v.bytes.size() <= bufferSize);
  }
  return 0;
}
