#include "platform/wine_locale.h"

namespace zorbin {

// The Linux program names host files itself, in UTF-8, whatever the locale.
const std::string& WineLocaleProblem() {
  static const std::string none;
  return none;
}

const std::string& WineLocaleAdvice() { return WineLocaleProblem(); }

}  // namespace zorbin
