#include <windows.h>

#include "platform/host_path.h"

namespace zorbin {
namespace {
std::string g_prefix;
}

std::string HostPath(const std::string& path) { return path; }
std::string VerbatimHostPath(const std::string& hostFolder, const std::string& rest) {
  return hostFolder + rest;
}

// Kept so callers need not care which system they run on; Windows has no prefix.
void SetWinePrefix(const std::string& prefix) { g_prefix = prefix; }
std::string WinePrefix() { return g_prefix; }

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FolderExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zorbin
