// The part of ConsoleOutput (console.h) that turns narrow text into what
// WriteConsoleW takes, on its own so that it can be tested.
#pragma once

#include <string>

namespace zorbin {

// Narrow text in a code page (the ANSI one by default) to UTF-16, fed in the
// pieces a pipe gives: a lead byte of a double-byte code page that ends a
// piece waits for its trail byte in the next one. Between two
// kVerbatimHostMark characters the text is UTF-8: a host name the code page
// cannot hold (wide_path_win32.h).
class AnsiDecoder {
 public:
  explicit AnsiDecoder(unsigned codePage = 0 /* CP_ACP */) : codePage_(codePage) {}
  std::wstring Decode(const char* bytes, size_t count);

 private:
  unsigned codePage_;
  std::string pending_;
  bool inUtf8_ = false;
};

}  // namespace zorbin
