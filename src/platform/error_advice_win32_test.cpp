#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/error_advice.h"
#include "testsupport/temp_dir.h"

namespace zorbin {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// The game running holds its archives open without sharing: whatever code the
// failed replace carries, the advice is to close the game.
TEST(ErrorAdviceWin32Test, AFileHeldOpenIsAdvisedToCloseTheGame) {
  TempDir dir;
  const std::string target = dir.Path("zdata_01.big");
  WriteFileBytes(target, std::string("old archive"));
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string advice;
  try {
    AtomicFile file(target);
    file.Write("new archive", 11);
    file.Commit();
  } catch (const FileError& e) {
    advice = AdviceFor(e);
  }
  CloseHandle(held);
  EXPECT_EQ(advice.rfind("another program has it open ", 0), 0u) << advice;
  EXPECT_NE(advice.find(" close the game and try again"), std::string::npos) << advice;
}

TEST(ErrorAdviceWin32Test, OtherFailuresByKind) {
  TempDir dir;
  const std::string free = dir.Path("free.big");
  WriteFileBytes(free, std::string("x"));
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
    EXPECT_EQ(AdviceFor(Error(free, "cannot write", c.kind, 5)), c.advice)
        << static_cast<int>(c.kind);
}

}  // namespace
}  // namespace zorbin
