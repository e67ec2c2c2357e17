// Standard output and error of the command-line program. Its texts are narrow
// strings in the system's code page (the ANSI code page on Windows), as the
// game and its install scripts write them.
//
// A Windows console shows narrow text in its own (OEM) code page, so names
// with bytes from 0x80 up would come out as other letters. While a
// ConsoleOutput lives, what the program writes to a stream that is a console
// is turned from the ANSI code page into UTF-16 and written with
// WriteConsoleW; a stream redirected to a file or pipe gets the bytes as they
// are. On POSIX nothing changes.
#pragma once

#include <cstdio>

namespace zorbin {

class ConsoleOutput {
 public:
  ConsoleOutput();   // call first thing in main, before anything is printed
  ~ConsoleOutput();  // flushes and waits until everything has been written
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;
};

// True when the stream (stdout or stderr) goes to a terminal or console, where
// a progress bar can be redrawn in place.
bool IsTerminal(std::FILE* stream);

}  // namespace zorbin
