#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/error_advice.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

// Which failures get a line of advice; the folder's owner is an end-to-end
// test (it needs a user who may not write).
TEST(ErrorAdvicePosixTest, ByKind) {
  struct Case {
    ErrorKind kind;
    std::string advice;
  } cases[] = {
      {ErrorKind::kSharing, "another program has it open \u2014 close the game and try again"},
      {ErrorKind::kReadOnly, "the game's folder is on a read-only file system"},
      {ErrorKind::kNotFound, ""},
      {ErrorKind::kBadFormat, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdviceFor(Error("/x/data/zdata_01.big", "cannot write", c.kind, 0), test::kTestHost), c.advice)
        << static_cast<int>(c.kind);
}

}  // namespace
}  // namespace zorbin
