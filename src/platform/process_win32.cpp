#include <windows.h>

#include "platform/process.h"

namespace zorbin {

unsigned long CurrentProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace zorbin
