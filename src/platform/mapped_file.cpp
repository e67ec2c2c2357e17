// What a mapped file does the same way everywhere; opening and closing are per
// platform.
#include "platform/mapped_file.h"

#include <utility>

namespace zorbin {

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    handle_ = std::exchange(other.handle_, -1);
    mapping_ = std::exchange(other.mapping_, -1);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

MappedFile::~MappedFile() { Close(); }

}  // namespace zorbin
