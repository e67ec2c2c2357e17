// Names as the game holds them and names as the host holds them.
//
// Names that reach an archive, an install script or the file table are bytes
// of the game's code page (1252 unless the author says otherwise), whatever
// system the author works on. The host has names of its own: UTF-8 on POSIX,
// UTF-16 behind the Windows API (and the ANSI code page in the narrow paths the
// rest of zorbin opens files by). These functions are the one place where a
// name crosses between the two, typed so that a name cannot cross without
// one of them (text/game_text.h); each answers nullopt when the target cannot
// hold the name exactly (no best fit, no '?').
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/game_text.h"

namespace zorbin {

// The code page of host text: 65001 (UTF-8) on POSIX, the ANSI code
// page on Windows.
int HostCodePage();

// A host path (what the command line gave, what HostPath returns) as a
// std::filesystem::path. On Windows the narrow text is in the ANSI code page and
// is widened through it (the standard library would read it as UTF-8), its
// marked names from UTF-8 (wide_path_win32.h).
std::filesystem::path FsPathOfHostPath(const std::string& hostPath);

// The host path of a std::filesystem::path, for the functions that open
// files by host path. On Windows a name the ANSI code page cannot hold
// is marked (wide_path_win32.h), so there is always one; the optional stays
// for the callers' sake.
std::optional<std::string> HostPathOfFsPath(const std::filesystem::path& path);

// A path written as UTF-8 text (in a manifest) as a host path.
std::optional<std::string> HostPathOfUtf8(std::string_view utf8);

// One host file or folder name (a path component) as bytes of `codePage`.
std::optional<GameText> GameNameOfHostName(const std::filesystem::path& name, int codePage);

// A name of the game as a host name, for writing a file under it.
std::optional<std::string> HostNameOfGameName(const GameText& name, int codePage);

// Text typed on the command line (UTF-8 on POSIX; on Windows the ANSI code
// page, with the letters it lacks marked, as cli/command_line.h reads it) as
// bytes of `codePage`.
std::optional<GameText> GameTextOfArgument(std::string_view text, int codePage);

// A name of the game in the form the program prints its texts (UTF-8 on POSIX,
// the ANSI code page on Windows, which the console layer shows as letters).
// Bytes that are no character of the code page come out as \xNN.
std::string PrintableGameText(const GameText& name, int codePage);

}  // namespace zorbin
