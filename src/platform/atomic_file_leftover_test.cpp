#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Process ids come round again (quickly on Windows and in containers), so a
// crashed run may have left exactly the temp name this process would use next.
TEST(AtomicFileLeftoverTest, ATempNameLeftByAnEarlierProcessIsNotInTheWay) {
  TempDir dir;
  const std::string target = dir.Write("zdata_01.big", "old");
  std::string probe;
  {
    AtomicFile first(target, test::kTestHost);
    probe = first.temp_path();
  }
  // "<target>.zorbin-tmp-<pid>-<n>": the next names are n + 1, n + 2, ...
  const size_t dash = probe.rfind('-');
  const std::string stem = probe.substr(0, dash + 1);
  const unsigned next = static_cast<unsigned>(std::stoul(probe.substr(dash + 1))) + 1;
  std::vector<std::string> leftovers;
  for (unsigned i = 0; i < 3; ++i) {
    leftovers.push_back(stem + std::to_string(next + i));
    WriteFileBytes(leftovers.back(), std::string("left by a crashed run"));
  }

  AtomicFile file(target, test::kTestHost);
  file.Write("new", 3);
  file.Commit();
  EXPECT_EQ(ReadFileText(target), "new");
  for (const std::string& leftover : leftovers)
    EXPECT_EQ(ReadFileText(leftover), "left by a crashed run") << leftover;
  EXPECT_EQ(ListFolder(dir.path()).size(), 1 + leftovers.size());
}

}  // namespace
}  // namespace zorbin
