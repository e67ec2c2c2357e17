// A file open for reading by range: each read is a positioned read of the file
// (pread / ReadFile at an offset), never a mapping, so a 2 GB archive costs a
// 32-bit process no address space and reading a few bytes here and there adds
// nothing to resident memory.
//
// Record data that still lives in a file holds a shared reference to its
// SourceFile, so the file stays open for as long as any record needs it.
// Windows cannot rename over a file that is open: the writer of such a file
// closes it first (Close) and, should the rename fail, opens it again by its
// path (Reopen); every record sharing the object follows without being touched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_path.h"

namespace zorbin {

class SourceFile {
 public:
  // Opens the file at `path` (a system path, resolved with HostPath in
  // `host`, which the file keeps for Reopen). Raises FileError naming `path`
  // and the OS cause.
  static std::shared_ptr<SourceFile> Open(const std::string& path, const HostContext& host);
  // Opens the file at the host path `hostPath` and gives it the system path
  // `path` in `host`, the name of its messages and of Reopen. For a file about to be
  // renamed to `path` (a finished temp file): the open handle follows the file
  // across the rename.
  static std::shared_ptr<SourceFile> OpenAs(const std::string& hostPath, const std::string& path,
                                            const HostContext& host);

  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // The context path() is resolved in.
  const HostContext& host() const { return host_; }
  bool is_open() const { return handle_ != -1; }

  // Copies up to `count` bytes at `offset` into `out`. Returns the number
  // copied, short only at the end of the file. Raises FileError naming the
  // file, also when it is closed.
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) const;

  // Many small reads at once: each piece's `length` bytes at `offset` go to its
  // `out`. Pieces that lie close together are read together (in offset order,
  // whatever order they come in), with one read per neighbourhood of a few
  // dozen kilobytes.
  // Raises FileError when a piece does not lie inside the file.
  struct Piece {
    uint64_t offset;
    uint32_t length;
    uint8_t* out;
  };
  void ReadPieces(std::vector<Piece>& pieces) const;

  // Lets go of the file; reads raise FileError until Reopen.
  void Close();
  // Opens the file at path() again. Raises FileError (and stays closed) when it
  // cannot be opened or no longer has the size it had: then it is not the file
  // the records refer to.
  void Reopen();

 private:
  SourceFile() = default;
  // Per platform: opens `hostPath`, sets handle_ and size_; raises FileError.
  void OpenHandle(const std::string& hostPath);
  // Sorts the pieces, checks that they lie inside the file, and calls
  // span(start, end, first, count) for each run of neighbours whose gaps stay
  // under `gap` and whose extent stays under `extent`.
  // Raises FileError unless every piece lies inside the file.
  void CheckPieces(const std::vector<Piece>& pieces) const;
  template <class Fn>
  void ForEachSpan(std::vector<Piece>& pieces, uint64_t gap, uint64_t extent, Fn span) const;
  std::string path_;
  HostContext host_;
  uint64_t size_ = 0;
  intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Windows
};

template <class Fn>
void SourceFile::ForEachSpan(std::vector<Piece>& pieces, uint64_t gap, uint64_t extent, Fn span) const {
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
  CheckPieces(pieces);
  for (size_t k = 0; k < pieces.size();) {
    const uint64_t start = pieces[k].offset;
    uint64_t end = start + pieces[k].length;
    size_t j = k + 1;
    for (; j < pieces.size(); ++j) {
      const uint64_t stop = std::max(end, pieces[j].offset + pieces[j].length);
      if (pieces[j].offset > end + gap || stop - start > extent) break;
      end = stop;
    }
    span(start, end, pieces.data() + k, j - k);
    k = j;
  }
}

// True where a file cannot be replaced by a rename while it is open for
// reading (Windows).
bool OpenFileBlocksReplace();

}  // namespace zorbin
