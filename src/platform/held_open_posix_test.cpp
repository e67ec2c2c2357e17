#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

// A child process that holds `path` open until the test lets it go.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      char c = fd >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      ::close(release[1]);
      (void)!::read(release[0], &c, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~Holder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

std::string Comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// One look at the processes answers for every file as a look of its own
// would: a held file names its holder, wherever it stands in the list and
// however often; a free file, a missing one and a folder answer no.
TEST(HeldOpenByEach, AnswersForEachFileAsAloneInOneLook) {
#if !defined(__linux__)
  GTEST_SKIP() << "only Linux shows the files other processes hold";
#endif
  test::TempDir dir;
  for (const char* name : {"free.big", "held.big"}) std::ofstream(dir.Path(name)) << "BIGF";
  Holder holder(dir.Path("held.big"));
  ASSERT_TRUE(holder.held());
  const std::string expected = Comm(holder.pid()) + ", process " + std::to_string(holder.pid());
  const std::vector<std::string> paths = {dir.Path("free.big"), dir.Path("held.big"), dir.Path("gone.big"),
                                          dir.Path(""), dir.Path("held.big")};
  const std::vector<std::optional<std::string>> holders = HeldOpenByEach(paths, test::kTestHost);
  ASSERT_EQ(holders.size(), paths.size());
  const std::vector<std::optional<std::string>> want = {std::nullopt, expected, std::nullopt, std::nullopt,
                                                        expected};
  EXPECT_EQ(holders, want);
  for (size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(HeldOpenBy(paths[k], test::kTestHost), want[k]) << paths[k];
  EXPECT_TRUE(HeldOpenByEach({}, test::kTestHost).empty());
}

}  // namespace
}  // namespace zorbin
