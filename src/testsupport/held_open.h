// A file held open the way the running game (or a virus scanner) holds its
// archives: for reading, sharing nothing. Windows only: elsewhere an open file
// never stands in the way of a rename.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace zorbin::test {

// The handle is this process's own; Windows checks sharing per handle, so it
// stands in for another process's. Throws std::runtime_error when the file
// cannot be opened.
class FileHeldOpen {
 public:
  explicit FileHeldOpen(std::string path);
  ~FileHeldOpen() { Release(); }
  FileHeldOpen(const FileHeldOpen&) = delete;
  FileHeldOpen& operator=(const FileHeldOpen&) = delete;

  // Replaces the file with `bytes` through AtomicFile while it is held, and
  // gives the error the replace raised; throws std::runtime_error when the
  // replace went through.
  FileError FailedReplace(std::string_view bytes) const;
  // Lets the file go before the object does.
  void Release();

 private:
  std::string path_;
  void* handle_;
};

}  // namespace zorbin::test
