#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace zorbin {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> requests{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      requested.store(true);
      requests.fetch_add(1);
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

bool StopRequested() { return requested.load(std::memory_order_relaxed); }

int StopRequestCount() { return requests.load(); }

void SetStopRequested(bool value) {
  requested.store(value);
  if (value) requests.fetch_add(1);
}

}  // namespace zorbin
