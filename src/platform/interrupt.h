// Ctrl-C (SIGINT, SIGTERM; on Windows the console's Ctrl-C, Ctrl-Break and
// close events) taken as a wish to stop at the next point where that is safe.
// Long work polls StopRequested(); the process is never ended from inside a
// write, so a request can always be answered by rolling the work back. A
// second request changes nothing: the roll-back is waited for, not torn.
#pragma once

namespace zorbin {

// Installs the handlers (once; front ends that can stop call it).
void CatchStopRequests();
// True once a stop has been asked for.
bool StopRequested();
// For tests: as if the user had pressed Ctrl-C (true), or forget it (false).
void SetStopRequested(bool requested);

}  // namespace zorbin
