#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"

namespace zorbin {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> requests{0};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");

extern "C" void OnStopSignal(int) {
  requested.store(true);
  requests.fetch_add(1);
}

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

bool StopRequested() { return requested.load(std::memory_order_relaxed); }

int StopRequestCount() { return requests.load(); }

void SetStopRequested(bool value) {
  requested.store(value);
  if (value) requests.fetch_add(1);
}

}  // namespace zorbin
