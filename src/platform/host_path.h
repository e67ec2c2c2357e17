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

// A host path to be opened as it is: on POSIX, marked so that HostPath takes
// it byte for byte rather than as text of the code page. For names the game
// never sees, such as the pack's own path. On Windows the path itself.
std::string VerbatimHostPath(const std::string& host);
// A character that starts no Windows path (control characters are no part of
// names there): the mark VerbatimHostPath puts first.
inline constexpr char kVerbatimHostMark = '\x01';

// True when anything (file or folder) exists at the system path.
bool PathExists(const std::string& path);
// True when a folder exists at the system path.
bool FolderExists(const std::string& path);

// The folder part of a system path, up to and including its last separator
// ("" when there is none).
std::string FolderOf(const std::string& path);

}  // namespace zorbin
