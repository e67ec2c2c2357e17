#include "platform/resolved_path.h"

namespace zorbin {

bool ResolvedInside(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || (!folder.empty() && folder.back() == '/');
}

}  // namespace zorbin
