/*
 * Checks the Windows advice against real files: one held open while a replace fails, and one
 * nobody holds.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/error_advice.h"
#include "testsupport/held_open.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// The game running holds its archives open without sharing: whatever code the
// failed replace carries, the advice is to close the game.
TEST(ErrorAdviceWin32Test, AFileHeldOpenIsAdvisedToCloseTheGame) {
  TempDir dir;
  // The handle must stay open through AdviceFor, which may open the path again to see whether it
  // is held.
  const FileHeldOpen held(dir.Write("zdata_01.big", "old archive"));
  const std::string advice = AdviceFor(held.FailedReplace("new archive"), test::kTestHost);
  // The dash in between depends on the code page, so the text on either side of it is compared
  // separately.
  EXPECT_EQ(advice.rfind("another program has it open ", 0), 0u) << advice;
  EXPECT_NE(advice.find(" close the game and try again"), std::string::npos) << advice;
}

TEST(ErrorAdviceWin32Test, OtherFailuresByKind) {
  TempDir dir;
  // The file exists and is free, so kAccessDenied gets past the held-open probe to the console
  // advice.
  const std::string free = dir.Write("free.big", "x");
  struct Case {
    ErrorKind kind;
    std::string advice;
  } cases[] = {
      {ErrorKind::kAccessDenied, "access denied: run it from an administrator console"},
      {ErrorKind::kReadOnly, "the game's folder is on a read-only medium"},
      {ErrorKind::kNotFound, ""},
      {ErrorKind::kDiskFull, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdviceFor(Error(free, "cannot write", c.kind, 5), test::kTestHost), c.advice)
        << static_cast<int>(c.kind);
}

}  // namespace
}  // namespace zorbin
