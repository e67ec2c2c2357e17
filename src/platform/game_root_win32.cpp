#include <windows.h>

#include "platform/game_root.h"

namespace zorbin {

HostContext WithGameRoot(const std::string&, const HostContext& host) { return host; }

const char* GameRootMethod() { return "handles"; }

void UseOneCallResolveForTests(bool) {}

}  // namespace zorbin
