// The running process, as the system numbers it.
#pragma once

namespace zorbin {

unsigned long CurrentProcessId();

}  // namespace zorbin
