#include <unistd.h>

#include "platform/process.h"

namespace zorbin {

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace zorbin
