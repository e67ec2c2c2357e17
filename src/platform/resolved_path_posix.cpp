#include <algorithm>
#include <filesystem>

#include "platform/ascii_case.h"
#include "platform/host_path.h"
#include "platform/resolved_path.h"

namespace zorbin {

std::string ResolvedPath(const std::string& path, const HostContext& context) {
  // HostPath already finds each existing part ignoring letter case, as Wine
  // does; weakly_canonical resolves links, "." and ".." of the part that
  // exists and normalises the rest.
  std::error_code ec;
  std::filesystem::path host = std::filesystem::absolute(HostPath(path, context), ec);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(host, ec);
  if (ec) resolved = host.lexically_normal();
  std::string text = FoldAsciiCase(resolved.generic_string());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace zorbin
