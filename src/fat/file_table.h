// The game's file table "fifa.fat": every entry of zdata_01.big .. zdata_18.big
// under the 8-byte key of its name. (Its layout is in file_table_layout.h.)
#pragma once

#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace zorbin {

// Writes the table at `tablePath` from the archives in `dataFolder` (which ends
// with a separator), both system paths in `host`. The table is replaced
// atomically: when an archive cannot be read the error (naming that archive)
// is raised and the old table stays.
void BuildFileTable(const std::string& tablePath, const std::string& dataFolder, const HostContext& host,
                    FileReplacer& replacer = ReplaceDirectly());

// "zdata_07.big" for 7.
std::string ZdataArchiveName(int number);

inline constexpr int kFirstZdata = 1;
inline constexpr int kLastZdata = 18;

// NN when `fileName` (a name without its folder) is zdata_NN.big in any ASCII
// letter case, NN from kFirstZdata to kLastZdata: the game's own archives,
// which the table covers. 0 for every other name.
int ZdataArchiveNumber(std::string_view fileName);

}  // namespace zorbin
