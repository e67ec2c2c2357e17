// The host context tests resolve their paths in: their files are in a scratch
// folder of the host (TempDir), named as the host names them, so no Wine
// prefix and no code page come into it.
#pragma once

#include "platform/host_path.h"

namespace zorbin::test {

inline const HostContext kTestHost{};

}  // namespace zorbin::test
