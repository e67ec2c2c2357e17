#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/open_for_reading_posix.h"
#include "platform/source_file.h"

namespace zorbin {
namespace {
#if defined(O_NOATIME)
constexpr int kNoAccessTime = O_NOATIME;
#else
constexpr int kNoAccessTime = 0;
#endif
}  // namespace

void SourceFile::OpenHandle(const std::string& hostPath) {
  // Reads need not stamp the access time: that is a tenth of the cost of a
  // small read. Only the file's owner may ask.
  struct stat st;
  const int fd = OpenForReading(path_, hostPath, host_, kNoAccessTime, st);
  handle_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  // Reading one entry's first bytes must not pull the data around it into
  // memory; the copies of Save read in 1 MiB blocks, which need no read-ahead
  // (and asking for it costs more than it gains when the data is cached).
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

size_t SourceFile::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (!is_open()) throw FileError(path_, "cannot read: the file was closed");
  if (offset >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(static_cast<int>(handle_), out + done, count - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      throw FileError(path_, "cannot read: " + SystemErrorText(err), err);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void SourceFile::ReadPieces(std::vector<Piece>& pieces) const {
  // Pieces a few KiB apart share a read; farther apart, the copy of the
  // bytes between them costs more than the read saved (the file table of a
  // full game: 2.5 ms with these, 3.2 ms with gaps of 16 KiB and reads of up
  // to 64 KiB, 2.7 ms with every piece read on its own).
  constexpr uint64_t kGap = 4 << 10;
  constexpr uint64_t kExtent = 16 << 10;
  std::vector<uint8_t> block;
  ForEachSpan(pieces, kGap, kExtent, [&](uint64_t start, uint64_t end, const Piece* first, size_t count) {
    block.resize(static_cast<size_t>(end - start));
    if (ReadAt(start, block.data(), block.size()) != block.size())
      throw FileError(path_, "cannot read: the file is shorter than it was");
    for (size_t i = 0; i < count; ++i)
      std::copy_n(block.data() + (first[i].offset - start), first[i].length, first[i].out);
  });
}

void SourceFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool OpenFileBlocksReplace() { return false; }

}  // namespace zorbin
