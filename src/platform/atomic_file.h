// Writing a file so that readers only ever see the old contents or the new ones.
//
// The bytes go to a temporary file in the target's own folder, named
//   <target file name>.zorbin-tmp-<process id>-<counter>
// (the pattern IsTempFileName recognises, so that leftovers of a crashed run can
// be told apart from real files: nothing reads them and `zorbin verify` lists
// them). Commit flushes the temp file to disk and renames it over the
// target (POSIX: rename, then fsync of the folder; Windows: MoveFileExA with
// REPLACE_EXISTING | WRITE_THROUGH, retried briefly while another process such
// as a virus scanner holds the target). Every failure path removes the temp file;
// a successful rename never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zorbin {

class SourceFile;

// Sees every byte that goes into one AtomicFile's temp file, in order, and is
// told when the complete temp file (flushed and closed) is about to replace its
// target. Throwing from BeforeReplace stops the replace: the temp file is
// removed and Commit raises what was thrown.
class AtomicWriteObserver {
 public:
  virtual ~AtomicWriteObserver() = default;
  virtual void Bytes(const uint8_t* bytes, size_t count) = 0;
  // Bytes that CopyFrom has just read from `from` at `offset` (before they are
  // written): what a file being rewritten had, for whoever must know it too.
  virtual void Copied(const SourceFile& /*from*/, uint64_t /*offset*/, const uint8_t* /*bytes*/,
                      size_t /*count*/) {}
  virtual void BeforeReplace() = 0;
};

// While one is set, every AtomicFile asks it, before creating its temp file, for
// the observer of its target (nullptr: none). Throwing refuses the write. The
// install history uses it to learn, file by file, what an install writes.
class AtomicWriteWatcher {
 public:
  virtual ~AtomicWriteWatcher() = default;
  virtual AtomicWriteObserver* Watch(const std::string& target) = 0;
};
// nullptr: none. One at a time, for the whole process.
void SetAtomicWriteWatcher(AtomicWriteWatcher* watcher);

class AtomicFile {
 public:
  // Creates the temp file beside `target` (a system path). Raises FileError
  // naming the target when the folder cannot take a new file.
  explicit AtomicFile(const std::string& target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Without a successful Commit the temp file is removed and the target left alone.
  ~AtomicFile();

  // Buffered; raises FileError naming the target on failure.
  void Write(const void* bytes, size_t count);
  // Copies `count` bytes at `offset` of `source`, read in blocks of the
  // buffer's size straight into the buffer. Raises FileError (naming the
  // source when it cannot be read or is shorter than that).
  void CopyFrom(const SourceFile& source, uint64_t offset, uint64_t count);
  uint64_t BytesWritten() const { return written_; }
  // Attaches an observer (in place of the watcher's) before the first Write.
  void Observe(AtomicWriteObserver* observer) { observer_ = observer; }
  // Hands the buffered bytes to the system: the temp file (temp_path()) then
  // holds all BytesWritten() bytes, for a reader to open before Commit.
  void Flush();

  // Flush, close, rename. Raises FileError; the temp file is gone afterwards in
  // either case.
  void Commit();
  // Gives up: removes the temp file. Safe to call more than once.
  void Abandon();

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_host_; }

 private:
  void FlushBuffer();
  // The watcher's observer for target_ (constructors call it first).
  void AskWatcher();
  // Hands bytes to the observer, then to the temp file.
  void Emit(const uint8_t* p, size_t n);
  // In Commit, between closing the temp file and the rename.
  void NotifyBeforeReplace();
  // Unbuffered write of all n bytes to the temp file (per platform).
  void WriteRaw(const uint8_t* p, size_t n);
  // The buffer is flushed whenever the file's length reaches a multiple of its
  // size, so all writes but the last cover whole aligned blocks of the file.
  // Writes at a fixed alignment let the system keep large page-cache blocks:
  // on Linux/ext4 this copies an archive and flushes it to disk about 1.6
  // times faster than copy_file_range between offsets that differ in
  // alignment, which is the case for nearly every run an archive rewrite copies.
  static constexpr size_t kBufferSize = 1 << 20;
  std::string target_;     // as given, for messages
  std::string target_host_;
  std::string temp_host_;
  intptr_t handle_ = -1;
  bool done_ = false;
  uint64_t written_ = 0;
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  size_t used_ = 0;  // bytes in buffer_, which start at an aligned file offset
  AtomicWriteObserver* observer_ = nullptr;
  // Bytes handed to the system so far, and how many of them it has been asked
  // to start writing to disk (POSIX: see WriteRaw).
  uint64_t rawWritten_ = 0;
  uint64_t writebackStarted_ = 0;
};

// True for names made by AtomicFile ("x.big.zorbin-tmp-1a2b-3").
bool IsTempFileName(const std::string& fileName);

// The part AtomicFile appends to the target's name: ".zorbin-tmp-<pid hex>-<n>".
std::string AtomicTempSuffix(unsigned long processId);

// Writes a whole file atomically in one go.
void WriteFileAtomically(const std::string& path, const void* bytes, size_t count);

}  // namespace zorbin
