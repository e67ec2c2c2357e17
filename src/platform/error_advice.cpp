/*
 * Puts "; " between an error and its advice, or leaves the error alone.
 */
#include "platform/error_advice.h"

namespace zorbin {

std::string WithAdvice(const Error& e, const HostContext& host) {
  const std::string advice = AdviceFor(e, host);
  return advice.empty() ? std::string(e.what()) : std::string(e.what()) + "; " + advice;
}

}  // namespace zorbin
