// zorbin's own files in a game folder (the install history, and the temp files
// it writes beside every file it replaces) have names longer than the game's:
// a game folder can be short enough for the game and still too long for them.
// Checked before anything is written, rather than failing halfway with "file
// name too long".
#pragma once

#include <string>

namespace zorbin {

// "zorbin-history", inside the game folder: the install history, which no pack
// may write into.
extern const char* const kHistoryFolderName;

// The longest name, relative to the game folder, of a file zorbin itself makes
// there: an entry's journal while it is written,
// "zorbin-history\0001.journal.zorbin-tmp-ffffffff-4294967295".
size_t LongestOwnFileName();

// How the names of the temp files written beside the file `fileName` (a name
// without its folder) begin, in folded letter case (FoldAsciiCase): a run
// cut off leaves them, and the next one removes them.
std::string TempNamePrefix(const std::string& fileName);

// "" when the game folder (narrow, ending in a separator) can hold zorbin's
// own files; otherwise why not, with the lengths and the limit: longer than
// the 254 characters the game takes, or too long for the system's paths with
// the longest own name added (Windows).
std::string GameFolderLengthProblem(const std::string& gameFolder);

}  // namespace zorbin
