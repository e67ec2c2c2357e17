#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace zorbin {
namespace {

// What std::filesystem raises is told apart by the same kinds as zorbin's own
// errors, whether its code is the system's or the C library's.
TEST(ErrorTest, KindOfErrorCodeFollowsTheMeaningOfTheCode) {
  struct Case {
    std::error_code code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {std::make_error_code(std::errc::permission_denied), ErrorKind::kAccessDenied},
      {std::make_error_code(std::errc::no_such_file_or_directory), ErrorKind::kNotFound},
      {std::make_error_code(std::errc::no_space_on_device), ErrorKind::kDiskFull},
      {std::make_error_code(std::errc::file_exists), ErrorKind::kExists},
      {std::make_error_code(std::errc::is_a_directory), ErrorKind::kIsFolder},
      {std::make_error_code(std::errc::invalid_argument), ErrorKind::kOther},
      {std::error_code(0, std::system_category()), ErrorKind::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOfErrorCode(c.code), c.kind) << c.code.message();
  }
}

TEST(ErrorTest, TheSystemsOwnCodesGoByItsTable) {
#ifdef _WIN32
  constexpr int kDenied = 5;  // ERROR_ACCESS_DENIED
#else
  constexpr int kDenied = EACCES;
#endif
  EXPECT_EQ(KindOfErrorCode(std::error_code(kDenied, std::system_category())), ErrorKind::kAccessDenied);
}

}  // namespace
}  // namespace zorbin
