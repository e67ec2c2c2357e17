#include <atomic>

#include "platform/interrupt.h"

namespace zorbin {
namespace {

// One thread does the work; the count is atomic only because a console
// handler on Windows runs on a thread of its own and asks for it.
std::atomic<int> deferrals{0};

}  // namespace

DeferStops::DeferStops() { deferrals.fetch_add(1); }
DeferStops::~DeferStops() { deferrals.fetch_sub(1); }

bool StopsAnswered() { return StopRequested() && deferrals.load(std::memory_order_relaxed) == 0; }

}  // namespace zorbin
