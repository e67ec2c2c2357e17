#include <windows.h>

#include <vector>

#include "platform/registry.h"

namespace zorbin {
namespace {

// Read and write access, as the game's own tools ask for it; an account that may
// not write under HKEY_LOCAL_MACHINE does not get the key at all. A 32-bit
// program gets the 32-bit view (Wow6432Node) without asking.
constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;
static_assert(kAccess == 0x2001F);

class OpenKey {
 public:
  explicit OpenKey(HKEY key) : key_(key) {}
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() { RegCloseKey(key_); }
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

}  // namespace

// The system's registry holds strings in its own code page already.
RegistryValue ReadMachineRegistryValue(const std::string& keyPath, const std::string& valueName,
                                       uint32_t bufferSize, const HostContext&) {
  RegistryValue result;
  result.source = "HKEY_LOCAL_MACHINE\\" + keyPath;
  HKEY raw = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, kAccess, &raw) != ERROR_SUCCESS) {
    result.status = RegistryStatus::kNoKey;
    return result;
  }
  OpenKey key(raw);
  // A real (if empty) buffer even for size 0: with no buffer at all the call
  // would report success and just the size needed.
  std::vector<uint8_t> buffer(bufferSize > 0 ? bufferSize : 1);
  DWORD type = 0;
  DWORD size = bufferSize;
  LONG rc = RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, buffer.data(), &size);
  if (rc == ERROR_SUCCESS) {
    result.status = RegistryStatus::kFound;
    result.type = type;
    buffer.resize(size);
    result.bytes = std::move(buffer);
  } else if (rc == ERROR_MORE_DATA) {
    result.status = RegistryStatus::kTooLong;
    result.type = type;
  } else {
    result.status = RegistryStatus::kNoValue;
  }
  return result;
}

}  // namespace zorbin
