#include <signal.h>

#include "platform/interrupt.h"

namespace zorbin {
namespace {

extern "C" void OnStopSignal(int) { NoteStopRequest(); }

}  // namespace

void CatchStopRequests() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on where they were; the work looks at the flag itself.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace zorbin
