#include "platform/host_path.h"

#include <utility>

#include "platform/code_page.h"

namespace zorbin {
namespace {

HostContext g_gameHost;

}  // namespace

void SetGameHostContext(HostContext context) { g_gameHost = std::move(context); }
const HostContext& GameHostContext() { return g_gameHost; }

std::string HostPath(const std::string& path) { return HostPath(path, g_gameHost); }
bool PathExists(const std::string& path) { return PathExists(path, g_gameHost); }
bool FolderExists(const std::string& path) { return FolderExists(path, g_gameHost); }
int PathCodePage() { return g_gameHost.codePage; }

std::string FolderOf(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

}  // namespace zorbin
