// Windows: the narrow system paths zorbin passes around and the UTF-16 the
// system's "W" functions take.
//
// A narrow system path is text of the ANSI code page, as the game's own names
// are. A name the ANSI code page cannot hold (a folder "Папка 한" on a
// Western system, given on the command line or found on disk) is carried as
// its UTF-8 between two kVerbatimHostMark characters, one path component at a
// time, so that splitting at separators and joining names keep it whole. Only
// host paths ever have such a name: the game's paths come from the registry
// and its install script, which are narrow.
#pragma once

#include <string>

namespace zorbin {

// The path for a "W" function.
std::wstring WidePath(const std::string& hostPath);

// A path the system gave back (a full path, a found name) as a narrow system
// path: ANSI text, and the marked UTF-8 of each component the code page
// cannot hold.
std::string HostPathOfWide(const std::wstring& wide);

}  // namespace zorbin
