/*
 * Opens a file under its system path, checks read ranges against its size and reopens it after a
 * Close, leaving the system calls to OpenHandle.
 */
#include "platform/source_file.h"

#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin {

std::shared_ptr<SourceFile> SourceFile::Open(const std::string& path, const HostContext& host) {
  return OpenAs(HostPath(path, host), path, host);
}

std::shared_ptr<SourceFile> SourceFile::OpenAs(const std::string& hostPath, const std::string& path,
                                               const HostContext& host) {
  std::shared_ptr<SourceFile> file(new SourceFile());
  file->path_ = path;
  file->host_ = host;
  file->OpenHandle(hostPath);
  return file;
}

SourceFile::~SourceFile() { Close(); }

void SourceFile::CheckPieces(const std::vector<Piece>& pieces) const {
  for (const Piece& p : pieces) {
    // The first test keeps size_ - p.offset from wrapping, and p.offset + p.length, which could
    // overflow, is never formed. With size_ 100, offset 90 allows 10 bytes but not 11.
    if (p.offset > size_ || p.length > size_ - p.offset)
      throw FileError(path_, "cannot read: " + std::to_string(p.length) + " bytes at offset " +
                                 std::to_string(p.offset) + " lie beyond the end of the file");
  }
}

void SourceFile::Reopen() {
  if (is_open()) return;
  const uint64_t expected = size_;
  OpenHandle(HostPath(path_, host_));
  if (size_ != expected) {
    const uint64_t found = size_;
    Close();
    // OpenHandle has overwritten size_; the old value is put back so that a later Reopen still
    // compares with the size first seen.
    size_ = expected;
    throw FileError(path_, "cannot read: the file changed (" + std::to_string(found) +
                               " bytes where there were " + std::to_string(expected) + ")");
  }
}

}  // namespace zorbin
