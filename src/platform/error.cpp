#include "platform/error.h"

namespace zorbin {

Error::Error(std::string path, std::string cause)
    : std::runtime_error(path + ": " + cause), path_(std::move(path)), cause_(std::move(cause)) {}

}  // namespace zorbin
