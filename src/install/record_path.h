// The path inside the game folder that one install record writes, and whether
// it may be written. The install run refuses a pack if any record fails this,
// and `verify` reports the same judgement.
#pragma once

#include <optional>
#include <string>

#include "big/big_archive.h"
#include "install/install_script.h"

namespace zorbin {

struct RecordPath {
  // Relative to the game folder: the target, followed for a loose file by the
  // pack entry's name (when the pack holds it).
  std::string relative;
  // Why it may not be written, or nullopt.
  std::optional<std::string> unsafe;
};

RecordPath CheckRecordPath(const InstallRecord& record, const BigArchive& pack);

}  // namespace zorbin
