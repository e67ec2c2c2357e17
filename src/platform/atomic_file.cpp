/*
 * Carries bytes from the caller to the temp file and moves the file through its states, leaving
 * the system calls to the per-platform methods. Write and CopyFrom fill buffer_, and FlushBuffer
 * passes it to Emit, which hashes and writes. Seal, Finish and Commit each run the step before
 * them if it is still due, and sealed_, finished_ and done_ record how far a file has come.
 * AtomicBatch drives the same steps across several files.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cctype>
#include <set>
#include <string_view>
#include <utility>

#include "platform/atomic_file.h"

#include "platform/error.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"

namespace zorbin {

namespace {
constexpr std::string_view kTempMarker = kAtomicTempMarker;

class DirectReplacer : public FileReplacer {
 public:
  void Replace(AtomicFile& file) override { file.Commit(); }
};
}  // namespace

FileReplacer& ReplaceDirectly() {
  static DirectReplacer direct;
  return direct;
}

// A failure abandons the file, which sets done_, so later calls throw instead of going on with a
// partial file.
ContentId AtomicFile::Seal() {
  if (!Writable()) throw FileError(target_, "file already finished");
  try {
    FlushBuffer();
    StartWriteback();
  } catch (...) {
    Abandon();
    throw;
  }
  sealed_ = true;
  id_ = hasher_.Finish();
  // A batch can hold many sealed files, so each gives up its 1 MiB buffer here. Writable() is
  // false from now on, which keeps Write and CopyFrom off the null pointer.
  buffer_.reset();
  return id_;
}

ContentId AtomicFile::Finish() {
  if (done_ || finished_) throw FileError(target_, "file already finished");
  // Outside the try block because Seal abandons the file itself when it fails.
  if (!sealed_) Seal();
  try {
    FinishRaw();
  } catch (...) {
    Abandon();
    throw;
  }
  finished_ = true;
  return id_;
}

void AtomicFile::Commit() {
  if (done_) throw FileError(target_, "file already finished");
  if (!finished_) Finish();
  RenameIntoPlace();
  if (flush_) FlushFolder();
}

// With done_ set and the handle gone, the destructor of `from` does nothing; otherwise it would
// delete the temp file that now belongs here. The hasher and observer stay behind, since a sealed
// file takes no more bytes.
void AtomicFile::TakeRest(AtomicFile& from) {
  target_ = std::move(from.target_);
  target_host_ = std::move(from.target_host_);
  temp_host_ = std::move(from.temp_host_);
  handle_ = std::exchange(from.handle_, -1);
  done_ = std::exchange(from.done_, true);
  finished_ = from.finished_;
  sealed_ = from.sealed_;
  id_ = from.id_;
  flush_ = from.flush_;
  written_ = from.written_;
  buffer_.reset();
  rawWritten_ = from.rawWritten_;
  writebackStarted_ = from.writebackStarted_;
}

ContentId AtomicBatch::Add(AtomicFile& file) {
  // A file that is already done goes to Seal as well, which throws for it.
  const ContentId id = file.sealed_ && !file.done_ ? file.id_ : file.Seal();
  files_.push_back(std::unique_ptr<AtomicFile>(new AtomicFile(AtomicFile::TakeOver{}, file)));
  return id;
}

void AtomicBatch::Flush() {
  for (size_t i = renamed_; i < files_.size(); ++i) {
    AtomicFile& f = *files_[i];
    if (!f.done_ && !f.finished_) f.Finish();
  }
}

void AtomicBatch::Rename() {
  Flush();
  // renamed_ advances only after a rename succeeds, so after an exception it still counts the
  // files in place.
  for (; renamed_ < files_.size(); ++renamed_) files_[renamed_]->RenameIntoPlace();
  // One flush per folder makes every rename into it durable.
  std::set<std::string> folders;
  for (const auto& f : files_) {
    const size_t slash = f->target_host_.find_last_of("/\\");
    // flush_ is tested before the insert, so a file that skips flushes does not use up its
    // folder's one entry and a later file there still gets the folder flushed.
    if (f->flush_ && folders.insert(f->target_host_.substr(0, slash == std::string::npos ? 0 : slash)).second)
      f->FlushFolder();
  }
  files_.clear();
  renamed_ = 0;
}

void AtomicBatch::Abandon() {
  // Files already renamed are done_, so Abandon leaves them in place.
  for (auto& f : files_) f->Abandon();
  files_.clear();
  renamed_ = 0;
}

void AtomicFile::Emit(const uint8_t* p, size_t n) {
  // Every block of a long copy passes here: a Ctrl-C is answered within one
  // block, and the destructor removes the temp file.
  if (StopDue()) throw StopError(target_);
  // Bytes arrive here once and in file order, so the id is ready without reading the file back.
  hasher_.Update(p, n);
  WriteRaw(p, n);
}

std::string AtomicTempSuffix(unsigned long processId) {
  // Shared by all threads and atomic, so two files opened at once get different numbers.
  static std::atomic<unsigned> counter{0};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%lx-%u", processId, counter++);
  return std::string(kTempMarker) + buffer;
}

bool IsTempFileName(const std::string& fileName) {
  auto pos = fileName.rfind(kTempMarker);
  if (pos == std::string::npos || pos == 0) return false;
  std::string_view rest = std::string_view(fileName).substr(pos + kTempMarker.size());
  auto dash = rest.find('-');
  // Both sides of the dash must be non-empty: "1a2b-3" passes, "1a2b-" does not. A second dash
  // fails the digit test below.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i == dash) continue;
    if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return false;
  }
  return true;
}

void AtomicFile::FlushBuffer() {
  if (used_ == 0) return;
  Emit(buffer_.get(), used_);
  used_ = 0;
}

void AtomicFile::Flush() {
  if (!Writable()) throw FileError(target_, "write after the file was finished");
  FlushBuffer();
}

void AtomicFile::Write(const void* bytes, size_t count) {
  if (!Writable()) throw FileError(target_, "write after the file was finished");
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // With an empty buffer, 2.5 MiB sends 2 MiB straight out and buffers the remaining half.
    if (used_ == 0 && count >= kBufferSize) {
      // Whole aligned blocks go straight out rather than through the buffer.
      const size_t n = count / kBufferSize * kBufferSize;
      Emit(p, n);
      written_ += n;
      p += n;
      count -= n;
      continue;
    }
    const size_t n = std::min(kBufferSize - used_, count);
    std::memcpy(buffer_.get() + used_, p, n);
    used_ += n;
    written_ += n;
    p += n;
    count -= n;
    if (used_ == kBufferSize) FlushBuffer();
  }
}

void AtomicFile::CopyFrom(const SourceFile& source, uint64_t offset, uint64_t count) {
  if (!Writable()) throw FileError(target_, "write after the file was finished");
  // Subtracting avoids the overflow that offset + count could have with a huge count.
  if (offset > source.size() || count > source.size() - offset)
    throw FileError(source.path(), "copy outside the file");
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBufferSize - used_, count));
    if (source.ReadAt(offset, buffer_.get() + used_, n) != n)
      throw FileError(source.path(), "cannot read: the file is shorter than it was");
    if (observer_ != nullptr) observer_->Copied(source, offset, buffer_.get() + used_, n);
    used_ += n;
    written_ += n;
    offset += n;
    count -= n;
    // Emptying a full buffer at once leaves room for the next pass, so n is never 0.
    if (used_ == kBufferSize) FlushBuffer();
  }
}

void WriteFileAtomically(const std::string& path, const HostContext& host, const void* bytes, size_t count) {
  AtomicFile file(path, host);
  file.Write(bytes, count);
  file.Commit();
}

void WriteRemakeableFile(const std::string& path, const HostContext& host, const void* bytes, size_t count) {
  AtomicFile file(path, host);
  // Must come before Commit, whose Seal and Finish steps read flush_.
  file.SkipFlushes();
  file.Write(bytes, count);
  file.Commit();
}

}  // namespace zorbin
