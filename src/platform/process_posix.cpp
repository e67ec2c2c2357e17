/*
 * Describes the process by its short program name and pid, falling back to zorbin when the name is
 * null or empty.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace zorbin {

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

std::string DescribeCurrentProcess() {
  const std::string name = program_invocation_short_name ? program_invocation_short_name : "zorbin";
  return (name.empty() ? std::string("zorbin") : name) + ", process " + std::to_string(CurrentProcessId());
}

}  // namespace zorbin
