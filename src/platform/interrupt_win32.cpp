#include <windows.h>

#include "platform/interrupt.h"

namespace zorbin {
namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      NoteStopRequest();
      // Handled: the process goes on to stop at a safe point. (After a close
      // event Windows ends the process some seconds later whatever we do.)
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchStopRequests() {
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
}

}  // namespace zorbin
