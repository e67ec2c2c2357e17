#include "platform/error_advice.h"

namespace zorbin {

std::string WithAdvice(const Error& e) {
  const std::string advice = AdviceFor(e);
  return advice.empty() ? std::string(e.what()) : std::string(e.what()) + "; " + advice;
}

}  // namespace zorbin
