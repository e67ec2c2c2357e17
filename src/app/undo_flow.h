// `zorbin.exe /undo`: takes back the newest install of the game's history,
// for players who start the program from a shortcut rather than a console.
//
// It runs without the main window: the shortcut asks for one thing, and the
// window's Install button (which would install the pack in the current folder,
// if any) has no business beside it. Its message boxes have no owner and the
// progress dialog no parent, so each is a top-level window of its own, centred
// on the screen, with the application's title as caption.
#pragma once

#include <string>

namespace zorbin::app {

// True when the command line (as GetCommandLineA gives it, the program's own
// name first) asks for the undo: an argument "/undo" or "-undo", in any
// letter case.
bool AsksForUndo(const char* commandLine);

// The whole undo, from finding the game to the last message box. `title` is
// the caption of every message box.
void RunUndo(const std::string& title);

// A journal time ("2024-05-01T12:00:00Z", UTC) as a player reads it, in the
// computer's time zone: "1 May 2024 at 14:00". The text itself when it is not
// such a time.
std::string ReadableInstallTime(const std::string& utc);

}  // namespace zorbin::app
