// Where a path really leads, for deciding whether two spellings are one place.
//
// Text comparison is not enough: ".\a", "A", "a." (Windows drops trailing dots
// and spaces), an 8.3 short name such as "ZORB~1" (Windows, Wine) and a
// symbolic link or junction on the way all reach the same folder. ResolvedPath
// resolves the longest part of the path that exists through the system (links,
// "." and "..", letter case, short names), appends the rest as the system
// would name it, and folds ASCII letter case, so that equal results are one
// place. Paths are system paths of the context given (see HostPath).
#pragma once

#include <string>

#include "platform/host_path.h"

namespace zorbin {

// Separators are "/"; no trailing separator. Raises Error when the path
// cannot be spelt on the host (see HostPath).
std::string ResolvedPath(const std::string& path, const HostContext& host);

// Whether `path` resolves to `folder` itself or to something inside it; both
// are results of ResolvedPath.
bool ResolvedInside(const std::string& path, const std::string& folder);

}  // namespace zorbin
