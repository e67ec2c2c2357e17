// Paths in zorbin are Windows paths, as the game and the install script write
// them ("C:\Games\FIFA 2005\data\zdata_01.big", "data\kits\"), built by plain
// concatenation. HostPath turns one into a path the host can open.
//
// On Windows it is the identity: the file layer opens every path by its wide
// name, and a host name the ANSI code page cannot hold travels marked
// (wide_path_win32.h). On POSIX:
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

#include <memory>
#include <string>

#include "text/game_text.h"

namespace zorbin {

class GameRoot;

// What resolving a path needs to know of the host it runs on. Windows needs
// neither: its paths are the host's.
//
// There is no context of the process: the front end makes one for the game it
// has chosen and passes it to what it calls, and everything in the file layer
// that resolves a system path (file readers, atomic files, folder operations,
// locks, the install's plan, transaction and history) takes it as a parameter
// or keeps the one it was made with, as a long-lived object (an open file, an
// archive, a transaction) does. The same signatures on Windows, which ignores
// it, let the portable core compile alike on both.
struct HostContext {
  // The Wine prefix whose dosdevices give the drive letters. Empty means
  // $WINEPREFIX, else ~/.wine.
  std::string winePrefix;
  // The code page narrow paths are in. 0: paths are host names already and
  // pass unchanged (tools that take host paths).
  int codePage = 0;
  // The game folder, open, that every path inside it is reached from (see
  // game_root.h); null: paths are opened as the system resolves them.
  std::shared_ptr<const GameRoot> root = nullptr;
};

std::string HostPath(const std::string& path, const HostContext& context);

// The context's Wine prefix, its empty default spelled out.
std::string WinePrefix(const HostContext& context);

// A host folder to be opened as it is, and `rest` in it: on POSIX, marked so
// that HostPath takes `hostFolder` (host text) byte for byte rather than as
// text of the code page, and resolves `rest` (game text, as any path) in it. For names the game never sees, such as the pack's own path, whose
// file name stays text of the code page for messages and the history. On
// Windows the two joined.
std::string VerbatimHostPath(const std::string& hostFolder, const GameText& rest = GameText());
// A character that is part of no Windows path (control characters are no part
// of names there): the mark VerbatimHostPath puts before and after the folder.
inline constexpr char kVerbatimHostMark = '\x01';

// The system path made absolute, for the history to say where a pack was
// installed from: on POSIX its folder as the host names it, links, "." and
// ".." resolved (VerbatimHostPath), and the file's name as given; on Windows
// the full path. The path itself when its folder cannot be found.
std::string AbsolutePath(const std::string& path, const HostContext& context);

// True when anything (file or folder) exists at the system path.
bool PathExists(const std::string& path, const HostContext& context);
// True when a folder exists at the system path.
bool FolderExists(const std::string& path, const HostContext& context);

// A system path as messages show it. On POSIX a path that mixes "\" and "/"
// (a host folder joined with the game's names, "/home/me/game/data\zdata_01.big")
// shows "/" for both, as HostPath takes either; a verbatim host folder
// (VerbatimHostPath) stays as the host names it. On Windows, and for a path
// of one kind, the path as it is.
std::string PathInMessages(const std::string& path);

// The folder part of a system path, up to and including its last separator
// ("" when there is none).
std::string FolderOf(const std::string& path);

}  // namespace zorbin
