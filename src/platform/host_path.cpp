/*
 * Works on the text alone, with either separator: "data\kits/a.fsh" gives "data\kits/".
 */
#include "platform/host_path.h"

namespace zorbin {

std::string FolderOf(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

}  // namespace zorbin
