/*
 * Maps a regular file read-only with POSIX calls. Open gets a checked descriptor and the size from
 * OpenForReading, maps the bytes and sets open_ last. Prefetch works on that mapping; Close undoes
 * both and resets the fields, so it can run again.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"
#include "platform/open_for_reading_posix.h"

namespace zorbin {

MappedFile MappedFile::Open(const std::string& path, const HostContext& context) {
  MappedFile file;
  file.path_ = path;
  std::string host = HostPath(path, context);
  struct stat st;
  const int fd = OpenForReading(path, host, context, 0, st);
  file.handle_ = fd;
  file.size_ = static_cast<size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file stays open with data_ null.
  if (file.size_ > 0) {
    void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      // Saved before close can overwrite errno; handle_ then returns to -1 so that file's
      // destructor does not close the descriptor again.
      int err = errno;
      ::close(fd);
      file.handle_ = -1;
      throw FileError(path, "cannot map: " + SystemErrorText(err), err);
    }
    file.data_ = static_cast<const uint8_t*>(p);
    ::madvise(p, file.size_, MADV_RANDOM);
  }
  file.open_ = true;
  return file;
}

void MappedFile::Prefetch(uint64_t offset, uint64_t count) const {
  if (data_ == nullptr || offset >= size_) return;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // madvise wants a page-aligned start: with 4096-byte pages, offset 5000 begins at 4096.
  uint64_t begin = offset / page * page;
  uint64_t end = std::min<uint64_t>(size_, offset + count);
  ::madvise(const_cast<uint8_t*>(data_) + begin, static_cast<size_t>(end - begin), MADV_WILLNEED);
}

void MappedFile::Close() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  data_ = nullptr;
  size_ = 0;
  handle_ = -1;
  open_ = false;
}

}  // namespace zorbin

