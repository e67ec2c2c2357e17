// The host context of the Windows program: its paths are the system's own, so
// it is the default context, which the file layer ignores on Windows.
#pragma once

#include "platform/host_path.h"

namespace zorbin::app {

inline const HostContext kWindowsHost{};

}  // namespace zorbin::app
