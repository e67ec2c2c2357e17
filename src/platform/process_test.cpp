#include "platform/process.h"

#include <gtest/gtest.h>

namespace zorbin {
namespace {

// Another program's user reads the holder of the game's lock by it: the
// program's file name and the number, and under Wine that it is Windows'.
TEST(DescribeCurrentProcess, NamesTheProgramAndItsNumber) {
  const std::string described = DescribeCurrentProcess();
  const std::string number = std::to_string(CurrentProcessId());
  ASSERT_GE(described.size(), number.size());
  EXPECT_EQ(described.substr(described.size() - number.size()), number) << described;
  EXPECT_NE(described.find("zorbin"), std::string::npos) << described;
#if defined(_WIN32)
  const bool underWine = described.find(" under Wine, Windows process ") != std::string::npos;
  const bool plain = described.find(".exe, process ") != std::string::npos;
  EXPECT_TRUE(underWine != plain) << described;
#else
  EXPECT_NE(described.find(", process " + number), std::string::npos) << described;
#endif
}

}  // namespace
}  // namespace zorbin
