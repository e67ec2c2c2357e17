#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/atomic_file.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

using namespace test;

// Sets the process's umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The new file has exactly the old one's permission bits, whatever the umask
// would cut from them; a file that did not exist gets the usual ones.
TEST(AtomicFilePosixTest, AReplacedFileKeepsItsModeWhateverTheUmask) {
  const Umask mask(022);
  for (const mode_t mode : {0664, 0600, 0444, 0775, 0666, 02775}) {
    TempDir dir;
    const std::string target = dir.Write("zdata_01.big", "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    WriteFileAtomically(target, test::kTestHost, "new", 3);
    EXPECT_EQ(ReadFileText(target), "new");
    EXPECT_EQ(StatOf(target).st_mode & 07777, mode) << std::oct << mode;
  }
  TempDir dir;
  const std::string fresh = dir.Path("new.txt");
  WriteFileAtomically(fresh, test::kTestHost, "x", 1);
  EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0644u);
}

// Root installing into a user's game leaves the user's files the user's.
TEST(AtomicFilePosixTest, RootKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::string target = dir.Write("zdata_01.big", "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  WriteFileAtomically(target, test::kTestHost, "new", 3);
  const struct stat st = StatOf(target);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace zorbin
