// Paths in zorbin are Windows paths, as the game and the install script write
// them ("C:\Games\FIFA 2005\data\zdata_01.big", "data\kits\"), built by plain
// concatenation. HostPath turns one into a path the host can open.
//
// On Windows it is the identity. On POSIX:
//  - the path is narrow text in the code page SetPathCodePage chose (none by
//    default) and is turned into UTF-8 first; a name the code page cannot
//    hold raises Error naming it;
//  - both "\" and "/" separate components; empty components are dropped;
//  - "X:" at the start goes through the Wine prefix's dosdevices/x: link
//    (see SetWinePrefix), and a path starting with "/" is a host path;
//  - every component that does not exist as written is looked up in its folder
//    ignoring ASCII letter case, as Wine does; a component with no match (a file
//    about to be created) is kept as written.
#pragma once

#include <string>

namespace zorbin {

std::string HostPath(const std::string& path);

// The Wine prefix whose dosdevices resolve drive letters on POSIX. Empty means
// $WINEPREFIX, else ~/.wine. Ignored on Windows.
void SetWinePrefix(const std::string& prefix);
std::string WinePrefix();

// A host folder to be opened as it is, and `rest` in it: on POSIX, marked so
// that HostPath takes `hostFolder` byte for byte rather than as text of the
// code page, and resolves `rest` (narrow text of the code page, as any path)
// in it. For names the game never sees, such as the pack's own path, whose
// file name stays text of the code page for messages and the history. On
// Windows the two joined.
std::string VerbatimHostPath(const std::string& hostFolder, const std::string& rest = "");
// A character that is part of no Windows path (control characters are no part
// of names there): the mark VerbatimHostPath puts before and after the folder.
inline constexpr char kVerbatimHostMark = '\x01';

// True when anything (file or folder) exists at the system path.
bool PathExists(const std::string& path);
// True when a folder exists at the system path.
bool FolderExists(const std::string& path);

// The folder part of a system path, up to and including its last separator
// ("" when there is none).
std::string FolderOf(const std::string& path);

}  // namespace zorbin
