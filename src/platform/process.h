// The running process, as the system numbers it.
#pragma once

#include <string>

namespace zorbin {

unsigned long CurrentProcessId();

// The process as another program's user would know it: its program file's
// name and number, "zorbin, process 1234"; a Windows program under Wine says
// so, since its number means nothing to Linux tools: "zorbin.exe under Wine,
// Windows process 32".
std::string DescribeCurrentProcess();

}  // namespace zorbin
