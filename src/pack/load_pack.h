// A file given as the pack, opened and its install script read: once, for the
// install, verify, the history's notes and `pack show` alike, so that each
// refuses the same files with the same cause.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "big/big_archive.h"
#include "pack/install_script.h"
#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

// Where reading a pack stopped, in the order the steps come.
enum class PackLoadFailure {
  kNone,
  kUnreadable,        // no BIG archive could be opened (the installer's "error #0")
  kNoScript,          // a BIG archive without install.exec ("error #1")
  kScriptUnreadable,  // install.exec is there but cannot be read ("error #0")
};

struct LoadedPack {
  // The open archive; null only when kUnreadable.
  std::unique_ptr<BigArchive> archive;
  // install.exec in `archive`; null when kUnreadable or kNoScript.
  const BigRecord* script = nullptr;
  // Its records (one per whole record), when the pack is ok().
  InstallRecordList records;
  // The bytes of install.exec that were read.
  size_t scriptBytes = 0;
  PackLoadFailure failure = PackLoadFailure::kNone;
  // The cause in the player's words ("" when ok()): WhyPackUnreadable,
  // WhyPackHasNoScript or the error reading the script.
  std::string why;

  bool ok() const { return failure == PackLoadFailure::kNone; }
};

// Never throws for what the file holds or the system refuses: a pack that
// cannot be read comes back with its failure and why.
LoadedPack LoadPack(const std::string& packPath, const HostContext& host);

// Why a file given as the pack cannot be installed, in the words players get
// after the installer's own short messages ("error #0", "error #1") and in
// `zorbin verify`: one text for both.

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
