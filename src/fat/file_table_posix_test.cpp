// The table needs five bytes of each entry's data. This checks, through the
// page cache, that the builder leaves the rest of an archive's data unread.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fat/file_table.h"
#include "testsupport/big_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host.h"

namespace zorbin {
namespace {

// Pages of [begin, end) of the file that are in the page cache.
size_t ResidentPages(const std::string& path, size_t begin, size_t end) {
  int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  size_t length = static_cast<size_t>(::lseek(fd, 0, SEEK_END));
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> residency((length + page - 1) / page);
  ::mincore(map, length, residency.data());
  size_t count = 0;
  for (size_t p = begin / page; p < end / page && p < residency.size(); ++p) count += residency[p] & 1;
  ::munmap(map, length);
  ::close(fd);
  return count;
}

void Evict(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

TEST(FileTableBuild, ReadsOnlyTheStartOfEachEntry) {
  // On disk, not in a memory file system, so that pages can leave the cache.
  test::TempDir dir;
  constexpr size_t kEntry = 8 << 20;
  std::vector<test::Entry> entries;
  for (int i = 0; i < 4; ++i) {
    std::string data(kEntry, static_cast<char>('a' + i));
    data.replace(0, 5, std::string("\x10\xFB\x7F\x00\x00", 5));
    entries.push_back({"e" + std::to_string(i) + ".fsh", data});
  }
  const std::string archive = dir.Path("data/zdata_01.big");
  test::WriteFileBytes(archive, test::MakeBig(entries));
  const size_t length = std::filesystem::file_size(archive);
  Evict(archive);
  if (ResidentPages(archive, 0, length) > length / 4096 / 2)
    GTEST_SKIP() << "pages of " << archive << " cannot be evicted here (memory file system?)";

  BuildFileTable(dir.Path("fifa.fat"), dir.Path("data") + "/", test::kTestHost);

  const size_t header = length - 4 * kEntry;
  for (size_t i = 0; i < 4; ++i) {
    size_t start = header + i * kEntry;
    // Read-ahead may pull in a little around the first bytes; the bulk of
    // every entry must never have been read.
    EXPECT_EQ(ResidentPages(archive, start + (1 << 20), start + kEntry - (1 << 20)), 0u) << i;
  }
}

}  // namespace
}  // namespace zorbin
