// Errors raised while reading files. Writing code that must report success as a
// boolean catches these and keeps the error for whoever asks.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace zorbin {

// What went wrong, for code that must react differently to different failures.
// Code tells errors apart by this, never by their text.
enum class ErrorKind {
  kOther,
  kNotFound,      // no such file or folder
  kAccessDenied,  // permissions
  kSharing,       // another process holds the file open or locked
  kDiskFull,
  kReadOnly,      // a read-only file system or medium
  kExists,        // a file is already there
  kIsFolder,      // a folder where a file was expected
  kBadFormat,     // the bytes are not what the format says (damaged)
  kWrongFormat,   // not a file of the expected format at all (its magic is wrong)
};

// Base of every error zorbin raises; what() is a complete sentence for a user:
// "<path>: <cause>".
class Error : public std::runtime_error {
 public:
  Error(std::string path, std::string cause, ErrorKind kind = ErrorKind::kOther, int code = 0);
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  ErrorKind kind() const { return kind_; }
  // errno on POSIX, GetLastError() on Windows; 0 when not from the OS.
  int code() const { return code_; }

 private:
  std::string path_;
  std::string cause_;
  ErrorKind kind_;
  int code_;
};

// The kind of an errno (POSIX) or GetLastError() (Windows) value.
ErrorKind KindOfSystemError(int code);

// The kind of a std::error_code (what std::filesystem raises): the system's
// codes by the table above, the C library's by their meaning.
ErrorKind KindOfErrorCode(const std::error_code& code);

// The operating system refused an operation on a file. cause is the system's
// own text (strerror / FormatMessage), prefixed with what was being done; the
// kind follows from the system's code.
class FileError : public Error {
 public:
  FileError(std::string path, std::string cause, int code = 0)
      : Error(std::move(path), std::move(cause), KindOfSystemError(code), code) {}
  FileError(std::string path, std::string cause, ErrorKind kind, int code)
      : Error(std::move(path), std::move(cause), kind, code) {}
};

// A file was read but its contents are not what the format says ("Bad ID",
// a truncated directory, an offset outside the file, ...).
class FormatError : public Error {
 public:
  FormatError(std::string path, std::string cause, ErrorKind kind = ErrorKind::kBadFormat)
      : Error(std::move(path), std::move(cause), kind, 0) {}
};

// The text for errno / GetLastError() values, as the system words it.
std::string SystemErrorText(int code);

}  // namespace zorbin
