// Ctrl-C (SIGINT, SIGTERM; on Windows the console's Ctrl-C, Ctrl-Break and
// close events) taken as a wish to stop at the next point where that is safe.
// Long work polls StopRequested(); the process is never ended from inside a
// write, so a request can always be answered by rolling the work back. A
// second request changes nothing: the roll-back is waited for, not torn.
#pragma once

#include <string>

#include "platform/error.h"

namespace zorbin {

// Installs the handlers (once; front ends that can stop call it).
void CatchStopRequests();
// For the platforms' handlers: a stop has been asked for (safe in a signal
// handler: two lock-free atomic stores).
void NoteStopRequest();
// True once a stop has been asked for, deferred or not (StopDue: whether to
// stop now).
bool StopRequested();
// How many times one has been asked for (each Ctrl-C counts).
int StopRequestCount();
// For tests: as if the user had pressed Ctrl-C (true), or forget it (false).
void SetStopRequested(bool requested);

// While one exists, work that polls StopDue() goes on whatever is asked:
// a roll-back, or an undo that has begun restoring, must finish, or the files
// would be torn between two states.
class DeferStops {
 public:
  DeferStops();
  ~DeferStops();
  DeferStops(const DeferStops&) = delete;
  DeferStops& operator=(const DeferStops&) = delete;
};
// A stop has been asked for (StopRequested) and nothing defers it: stop now.
bool StopDue();

// Raised from inside long copies (AtomicFile) when StopDue(): the write
// is given up, its temp file removed. A run that sees a failure while
// StopRequested() treats it as the stop, not as a failure to report.
class StopError : public Error {
 public:
  explicit StopError(std::string path) : Error(std::move(path), "stopped (Ctrl-C)") {}
};

}  // namespace zorbin
