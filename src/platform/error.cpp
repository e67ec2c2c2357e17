/*
 * Builds the sentence an error shows and sorts std::error_code values into ErrorKind, so that
 * callers can react to the kind without reading the text.
 */
#include "platform/error.h"

#include "platform/host_path.h"

namespace zorbin {

// The base class is initialised before the members, so the sentence is composed from path and
// cause before they are moved away.
Error::Error(std::string path, std::string cause, ErrorKind kind, int code)
    // The sentence shows the path as the player knows it; path() keeps it as
    // the system opens it.
    : std::runtime_error(PathInMessages(path) + ": " + cause),
      path_(std::move(path)),
      cause_(std::move(cause)),
      kind_(kind),
      code_(code) {}

ErrorKind KindOfErrorCode(const std::error_code& code) {
  if (code.category() == std::system_category()) {
    const ErrorKind kind = KindOfSystemError(code.value());
    // kOther is not final here: the code may still match one of the portable conditions below.
    if (kind != ErrorKind::kOther) return kind;
  }
  struct Meaning {
    std::errc condition;
    ErrorKind kind;
  };
  static constexpr Meaning kMeanings[] = {
      {std::errc::no_such_file_or_directory, ErrorKind::kNotFound},
      {std::errc::permission_denied, ErrorKind::kAccessDenied},
      {std::errc::device_or_resource_busy, ErrorKind::kSharing},
      {std::errc::no_space_on_device, ErrorKind::kDiskFull},
      {std::errc::read_only_file_system, ErrorKind::kReadOnly},
      {std::errc::file_exists, ErrorKind::kExists},
      {std::errc::is_a_directory, ErrorKind::kIsFolder},
  };
  for (const Meaning& m : kMeanings) {
    // Comparing with a std::errc goes through the code's category, so codes with different raw
    // numbers can match the same condition.
    if (code == m.condition) return m.kind;
  }
  return ErrorKind::kOther;
}

}  // namespace zorbin
