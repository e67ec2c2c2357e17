#include <atomic>

#include "platform/interrupt.h"

namespace zorbin {
namespace {

// One thread does the work; the count is atomic only because a console
// handler on Windows runs on a thread of its own and asks for it.
std::atomic<int> deferrals{0};

// Set from a signal handler (POSIX) or a console handler's thread (Windows).
std::atomic<bool> requested{false};
std::atomic<int> requests{0};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");

}  // namespace

void NoteStopRequest() {
  requested.store(true);
  requests.fetch_add(1);
}

bool StopRequested() { return requested.load(std::memory_order_relaxed); }

int StopRequestCount() { return requests.load(); }

void SetStopRequested(bool value) {
  if (value) {
    NoteStopRequest();
  } else {
    requested.store(false);
  }
}

DeferStops::DeferStops() { deferrals.fetch_add(1); }
DeferStops::~DeferStops() { deferrals.fetch_sub(1); }

bool StopDue() { return StopRequested() && deferrals.load(std::memory_order_relaxed) == 0; }

}  // namespace zorbin
