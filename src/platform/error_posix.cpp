#include <cstring>

#include "platform/error.h"

namespace zorbin {

std::string SystemErrorText(int code) { return std::strerror(code); }

}  // namespace zorbin
