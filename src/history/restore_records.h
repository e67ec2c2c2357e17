// The records of an entry's restore data (the layout is in history.h): for
// file K of the journal, "K\whole" (the old file), or "K\layout" and
// "K\bytes" (an archive kept as pieces). Written by one writer, whether an
// install begins or an undo of an older install rewrites a later entry, and
// looked up by one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "history/history.h"

namespace zorbin::history {

enum class RestorePart { kWhole, kLayout, kBytes };

// "3\layout".
std::string RestoreRecordName(size_t file, RestorePart part);
// The journal's file number a record belongs to ("3\layout": 3), or nullopt.
std::optional<size_t> RestoreRecordFile(const std::string& name);

// Appends file `file`'s old state to the restore data `restore`: the whole
// file, or its layout and the kept bytes it names (as many as the layout's
// KeptBytes: the caller checks, in its own words).
void AddWholeRecord(BigArchive& restore, size_t file, RecordData whole);
void AddPiecesRecords(BigArchive& restore, size_t file, const RestoreLayout& layout, RecordData kept);

// The record, or nullptr when the restore data has none of that name.
const BigRecord* FindRestoreRecord(const BigArchive& restore, size_t file, RestorePart part);

}  // namespace zorbin::history
