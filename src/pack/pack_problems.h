// Why a file given as the pack cannot be installed, in the words players get
// after the installer's own short messages ("error #0", "error #1") and in
// `zorbin verify`: one text for both.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

// The file could not be opened as a BIG archive (`e`, from BigArchive::Open):
// a ZIP archive is named as such, with what to do; anything else is `e` itself.
// The pack is a system path in `host`.
std::string WhyPackUnreadable(const std::string& packPath, const HostContext& host, const Error& e);

// How a file that is no BIG archive begins, for a player to see what it is:
// `it begins with "RIFF", not "BIGF"` (bytes outside printable ASCII as \xHH),
// `it is empty`; "" when it cannot be read. The authors' tools say it too.
std::string HowItBegins(const std::string& path, const HostContext& host);

// The pack is a BIG archive without the install script.
std::string WhyPackHasNoScript(const std::string& packPath);

}  // namespace zorbin
