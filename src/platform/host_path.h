// Paths in zorbin are Windows paths, as the game and the install script write
// them ("C:\Games\FIFA 2005\data\zdata_01.big", "data\kits\"), built by plain
// concatenation. HostPath turns one into a path the host can open.
//
// On Windows it is the identity. On POSIX:
//  - the path is narrow text in the context's code page (none by default)
//    and is turned into UTF-8 first; a name the code page cannot hold raises
//    Error naming it;
//  - both "\" and "/" separate components; empty components are dropped;
//  - "X:" at the start goes through the dosdevices/x: link of the context's
//    Wine prefix, and a path starting with "/" is a host path;
//  - every component that does not exist as written is looked up in its folder
//    ignoring ASCII letter case, as Wine does; a component with no match (a file
//    about to be created) is kept as written.
#pragma once

#include <string>

namespace zorbin {

// What resolving a path needs to know of the host it runs on. Windows needs
// neither: its paths are the host's.
struct HostContext {
  // The Wine prefix whose dosdevices give the drive letters. Empty means
  // $WINEPREFIX, else ~/.wine.
  std::string winePrefix;
  // The code page narrow paths are in. 0: paths are host names already and
  // pass unchanged (tools that take host paths).
  int codePage = 0;
};

std::string HostPath(const std::string& path, const HostContext& context);

// The context's Wine prefix, its empty default spelled out.
std::string WinePrefix(const HostContext& context);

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
bool PathExists(const std::string& path, const HostContext& context);
// True when a folder exists at the system path.
bool FolderExists(const std::string& path, const HostContext& context);

// The context of the game this process works on. The file layer (atomic
// files, file readers, folder walks, the install's plan and history) resolves
// every path it is given through it, as a Windows program's paths all go
// through its one system. The program sets it once, when it has chosen the
// game and before any work starts (the file table's helper threads read it);
// until then it is the default context.
void SetGameHostContext(HostContext context);
const HostContext& GameHostContext();

// The same in the game's context.
std::string HostPath(const std::string& path);
bool PathExists(const std::string& path);
bool FolderExists(const std::string& path);

// The folder part of a system path, up to and including its last separator
// ("" when there is none).
std::string FolderOf(const std::string& path);

}  // namespace zorbin
