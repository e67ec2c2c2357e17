// A record's bytes as BigRecord holds them (big_archive.h): its own, a range
// of a file, or several ranges read one after the other.
#include <algorithm>
#include <cstring>

#include "big/big_archive.h"
#include "platform/atomic_file.h"
#include "platform/error.h"

namespace zorbin {

RecordData RecordData::Owned(std::vector<uint8_t> bytes) {
  RecordData d;
  d.owned_ = true;
  d.buffer_ = std::move(bytes);
  return d;
}

RecordData RecordData::Range(std::shared_ptr<SourceFile> file, uint64_t offset, uint64_t length) {
  if (file == nullptr) throw FormatError("(no file)", "a range of no file");
  // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
  // could overflow: in a 100-byte file, 20 bytes at offset 90 fail because 20 > 10.
  if (offset > file->size() || length > file->size() - offset)
    throw FormatError(file->path(), std::to_string(length) + " bytes at offset " +
                                        std::to_string(offset) + " lie outside the file (" +
                                        std::to_string(file->size()) + " bytes)");
  RecordData d;
  d.file_ = std::move(file);
  d.offset_ = offset;
  d.length_ = length;
  return d;
}

// Each piece records where it starts within the joined data: spans of 10, 0 and 5 bytes give two
// pieces, starting at 0 and 10. Dropping empty spans keeps the starts strictly rising for the
// search in Read.
RecordData RecordData::Ranges(std::shared_ptr<SourceFile> file, const std::vector<Span>& spans) {
  RecordData d;
  for (const Span& s : spans) {
    if (s.length == 0) continue;
    static_cast<void>(Range(file, s.offset, s.length));  // checks the range
    d.pieces_.push_back({s.offset, s.length, d.length_});
    d.length_ += s.length;
  }
  // A single piece becomes a plain range, and no pieces become empty owned bytes, which need no
  // file.
  if (d.pieces_.size() == 1) return Range(std::move(file), d.pieces_[0].offset, d.pieces_[0].length);
  if (d.pieces_.empty()) return Owned({});
  d.offset_ = d.pieces_.front().offset;
  d.file_ = std::move(file);
  return d;
}

// Returns fewer than `n` bytes only at the end of the data: of 30 bytes, asking for 10 at 25 gives
// 5. A file that comes up short raises FileError instead.
size_t RecordData::Read(uint64_t at, uint8_t* out, size_t n) const {
  const uint64_t total = length();
  if (at >= total) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, total - at));
  if (n == 0) return 0;
  if (owned_) {
    std::memcpy(out, buffer_.data() + at, n);
    return n;
  }
  // The first piece starts at 0, so the search has a piece to step back to.
  if (pieced()) {
    // The piece holding `at`, then on through the following ones.
    auto p = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                              [](uint64_t a, const Piece& q) { return a < q.start; }) - 1;
    size_t done = 0;
    for (; done < n; ++p) {
      // Nonzero for the first piece only. With pieces of 10 and 5 bytes, reading 4 at 8 takes 2
      // from offset 8 of the first, then 2 from the start of the second. The clamp of `n` above
      // keeps `p` from running past the last piece.
      const uint64_t inside = at + done - p->start;
      const size_t count = static_cast<size_t>(std::min<uint64_t>(n - done, p->length - inside));
      if (file_->ReadAt(p->offset + inside, out + done, count) != count)
        throw FileError(file_->path(), "cannot read: the file is shorter than it was");
      done += count;
    }
    return n;
  }
  if (file_->ReadAt(offset_ + at, out, n) != n)
    throw FileError(file_->path(), "cannot read: the file is shorter than it was");
  return n;
}

// The limit is checked before the buffer is allocated, so an oversized length raises FormatError
// without claiming the memory.
std::vector<uint8_t> RecordData::ReadAll(size_t limit) const {
  if (length() > limit)
    throw FormatError(file_ != nullptr ? file_->path() : std::string("(in memory)"),
                      "an entry of " + std::to_string(length()) + " bytes is larger than the " +
                          std::to_string(limit) + " bytes it may have");
  if (owned_) return buffer_;
  std::vector<uint8_t> bytes(static_cast<size_t>(length_));
  Read(0, bytes.data(), bytes.size());
  return bytes;
}

void RecordData::WriteTo(AtomicFile& out) const {
  if (owned_) {
    out.Write(buffer_.data(), buffer_.size());
  } else if (pieced()) {
    for (const Piece& p : pieces_) out.CopyFrom(*file_, p.offset, p.length);
  } else if (length_ > 0) {
    out.CopyFrom(*file_, offset_, length_);
  }
}

}  // namespace zorbin
