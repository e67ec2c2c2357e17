// A whole file mapped read-only into memory, for small files read whole (a
// manifest, a file table, a file to put into an archive). Never an archive:
// those are read by range (SourceFile), since a 32-bit process has no room to
// map one of 2 GB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host_path.h"

namespace zorbin {

class MappedFile {
 public:
  MappedFile() = default;
  // Maps the file at `path` (a system path, resolved with HostPath in `host`). Raises
  // FileError naming `path` and the OS cause. An empty file maps to size 0.
  static MappedFile Open(const std::string& path, const HostContext& host);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }
  // Host descriptor (an fd on POSIX, a HANDLE value on Windows); -1 when
  // closed.
  intptr_t native_handle() const { return handle_; }

  // Asks the system to read [offset, offset + count) ahead of use. Mappings
  // are opened for random access, so that reading one entry's first bytes does
  // not pull megabytes around it into memory; sequential readers call this.
  void Prefetch(uint64_t offset, uint64_t count) const;

  // Unmaps and closes. Views into data() are invalid afterwards.
  void Close();

 private:
  std::string path_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  intptr_t handle_ = -1;
  intptr_t mapping_ = -1;  // Windows mapping object; unused on POSIX.
  bool open_ = false;
};

}  // namespace zorbin

