#include <windows.h>

#include "platform/host_path.h"

namespace zorbin {

std::string HostPath(const std::string& path, const HostContext&) { return path; }
std::string VerbatimHostPath(const std::string& hostFolder, const std::string& rest) {
  return hostFolder + rest;
}

// Kept so callers need not care which system they run on; Windows has no prefix.
std::string WinePrefix(const HostContext& context) { return context.winePrefix; }

bool PathExists(const std::string& path, const HostContext&) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FolderExists(const std::string& path, const HostContext&) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zorbin
