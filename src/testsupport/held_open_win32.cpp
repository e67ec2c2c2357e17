/*
 * Holds a file open with a share mode of 0, then tries to replace it and hands back the resulting
 * error.
 */
#include "testsupport/held_open.h"

#include <windows.h>

#include <optional>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "testsupport/test_host.h"

namespace zorbin::test {

FileHeldOpen::FileHeldOpen(std::string path)
    : path_(std::move(path)),
      handle_(CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
  // The destructor does not run after this throw, but there is no handle to close.
  if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path_ + " open");
}

void FileHeldOpen::Release() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // Makes a second call harmless, which matters because the destructor releases again.
  handle_ = INVALID_HANDLE_VALUE;
}

FileError FileHeldOpen::FailedReplace(std::string_view bytes) const {
  try {
    AtomicFile file(path_, test::kTestHost);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
  } catch (const FileError& e) {
    return e;
  }
  throw std::runtime_error("the replace of " + path_ + " went through while it was held open");
}

}  // namespace zorbin::test
