#include "platform/error.h"

namespace zorbin {

Error::Error(std::string path, std::string cause, ErrorKind kind, int code)
    : std::runtime_error(path + ": " + cause),
      path_(std::move(path)),
      cause_(std::move(cause)),
      kind_(kind),
      code_(code) {}

}  // namespace zorbin
