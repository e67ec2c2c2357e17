#include <windows.h>

#include "platform/error_advice.h"

namespace zorbin {
namespace {

// The text goes out in the system's code page, as every narrow text does: the
// dash where the code page has one, else a hyphen.
std::string Dash() {
  const wchar_t dash[] = L"\u2014";
  char out[8] = {};
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, 0, dash, 1, out, sizeof out, nullptr, &defaulted);
  return n > 0 && !defaulted ? std::string(out, static_cast<size_t>(n)) : std::string("-");
}

}  // namespace

std::string AdviceFor(const Error& e) {
  switch (e.kind()) {
    case ErrorKind::kSharing:
      return "another program has it open " + Dash() + " close the game and try again";
    case ErrorKind::kReadOnly:
      return "the game's folder is on a read-only medium";
    case ErrorKind::kAccessDenied:
      return "access denied: run it from an administrator console";
    default:
      return {};
  }
}

}  // namespace zorbin
