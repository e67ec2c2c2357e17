// Errors raised while reading files. Writing code that must report success as a
// boolean catches these and keeps the message for whoever asks.
#pragma once

#include <stdexcept>
#include <string>

namespace zorbin {

// Base of every error zorbin raises; what() is a complete sentence for a user:
// "<path>: <cause>".
class Error : public std::runtime_error {
 public:
  Error(std::string path, std::string cause);
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }

 private:
  std::string path_;
  std::string cause_;
};

// The operating system refused an operation on a file. cause is the system's
// own text (strerror / FormatMessage), prefixed with what was being done.
class FileError : public Error {
 public:
  FileError(std::string path, std::string cause, int code = 0)
      : Error(std::move(path), std::move(cause)), code_(code) {}
  // errno on POSIX, GetLastError() on Windows; 0 when not from the OS.
  int code() const { return code_; }

 private:
  int code_;
};

// A file was read but its contents are not what the format says ("Bad ID",
// a truncated directory, an offset outside the file, ...).
class FormatError : public Error {
 public:
  using Error::Error;
};

// The text for errno / GetLastError() values, as the system words it.
std::string SystemErrorText(int code);

}  // namespace zorbin
