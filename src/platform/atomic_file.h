// Writing a file so that readers only ever see the old contents or the new ones.
//
// The bytes go to a temporary file in the target's own folder, named
//   <target file name>.zorbin-tmp-<process id>-<counter>
// (the pattern IsTempFileName recognises, so that leftovers of a crashed run can
// be told apart from real files: nothing reads them and `zorbin verify` lists
// them). Commit flushes the temp file to disk and renames it over the
// target (POSIX: rename, then fsync of the folder; Windows: MoveFileEx with
// REPLACE_EXISTING | WRITE_THROUGH, under Wine a rename by the temp file's
// handle, retried briefly while another process such as a virus scanner
// holds the target). Every failure path removes the temp file; a successful
// rename never does. AtomicBatch takes the same steps for several files at
// once, each step for all of them before the next; the order of the steps an
// install relies on is in history/game_transaction.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content_hash.h"
#include "platform/host_path.h"

namespace zorbin {

class SourceFile;
class AtomicFile;

// Told of the bytes CopyFrom reads from a file (before they are written): what
// a file being rewritten had, for whoever must know it too (the install
// history hashes an old archive from the pieces an install copies anyway).
class AtomicWriteObserver {
 public:
  virtual ~AtomicWriteObserver() = default;
  virtual void Copied(const SourceFile& from, uint64_t offset, const uint8_t* bytes, size_t count) = 0;
};

// Puts a complete AtomicFile in place of its target. Writers of game files
// (the archive writer, the file table builder, loose files) take one, so that
// the install history can record each file before it is renamed into place.
class FileReplacer {
 public:
  virtual ~FileReplacer() = default;
  // The writer has made the file and not yet written to it (a writer that
  // copies from the file it rewrites says so, for Observe).
  virtual void Opened(AtomicFile& /*file*/) {}
  virtual void Replace(AtomicFile& file) = 0;
  // The file is about to be read as it is in place (a second rewrite of an
  // archive starts from the first): a replacement of it that is still
  // waiting to be put in place goes there first.
  virtual void Reading() {}
  // A replacer that puts files in place together (AtomicBatch) may hold a
  // complete new version of `path` (a system path) that is not in place yet:
  // then the host path of its temp file, which holds the bytes `path` will
  // have; else nullopt. Asked from several threads at once.
  virtual std::optional<std::string> Waiting(const std::string& /*path*/) { return std::nullopt; }
};
// Commits at once.
FileReplacer& ReplaceDirectly();

class AtomicFile {
 public:
  // Creates the temp file beside `target` (a system path in `host`). Raises
  // FileError naming the target when the folder cannot take a new file.
  AtomicFile(const std::string& target, const HostContext& host);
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
  // Attaches an observer before the first CopyFrom.
  void Observe(AtomicWriteObserver* observer) { observer_ = observer; }
  // Hands the buffered bytes to the system: the temp file (temp_path()) then
  // holds all BytesWritten() bytes, for a reader to open before Commit.
  void Flush();
  // No more bytes: hands the rest to the system and starts writing the file
  // to disk without waiting for it (where the system can). Returns the id of
  // every byte written; Finish then only waits for the disk. Raises
  // FileError, the temp file removed.
  ContentId Seal();

  // Makes the temp file complete and durable (flushed to disk, and closed;
  // under Wine its handle is kept to rename it by): after it, only Commit or
  // Abandon. Returns the id of every byte written.
  // Raises FileError, the temp file removed.
  ContentId Finish();
  // Finish (when not yet done), then rename over the target. Raises
  // FileError; the temp file is gone afterwards in either case.
  void Commit();
  // Gives up: removes the temp file. Safe to call more than once.
  void Abandon();
  // For a file that can be made again (a preview's pictures): Commit still
  // renames only a complete file into place, but neither the file nor its
  // folder is flushed to disk first; a crash may then cost the file. Call
  // before Finish.
  void SkipFlushes() { flush_ = false; }

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_host_; }

 private:
  friend class AtomicBatch;
  struct TakeOver {};
  // Takes over `from`, sealed: it is left done, owning nothing (per
  // platform, where Place is known: its place, then TakeRest).
  AtomicFile(TakeOver, AtomicFile& from);
  void TakeRest(AtomicFile& from);
  bool Writable() const { return !done_ && !finished_ && !sealed_; }
  // The rename over the target, finished (per platform). Raises FileError,
  // the temp file removed.
  void RenameIntoPlace();
  // Makes the rename durable: POSIX flushes the folder; Windows' rename was
  // written through already.
  void FlushFolder() const;
  // Starts the disk writes of what is not yet on its way (per platform).
  void StartWriteback();
  void FlushBuffer();
  // Hashes bytes, then hands them to the temp file.
  void Emit(const uint8_t* p, size_t n);
  // Flush to disk and close (per platform); FileError on failure.
  void FinishRaw();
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
  bool finished_ = false;  // Finish succeeded
  bool sealed_ = false;    // Seal succeeded: id_ holds the id
  ContentId id_;
  bool flush_ = true;      // to disk before the rename (see SkipFlushes)
  ContentHasher hasher_;
  uint64_t written_ = 0;
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  size_t used_ = 0;  // bytes in buffer_, which start at an aligned file offset
  AtomicWriteObserver* observer_ = nullptr;
  // Where the temp file and the target are (POSIX: their folder, open, see
  // game_root.h); per platform.
  struct Place;
  std::unique_ptr<Place> place_;
  // Bytes handed to the system so far, and how many of them it has been asked
  // to start writing to disk (POSIX: see WriteRaw).
  uint64_t rawWritten_ = 0;
  uint64_t writebackStarted_ = 0;
};

// Files put in place together, so that each wait for the disk is paid once
// for all of them: every file is flushed to disk before any is renamed, and
// each folder is flushed once, after the last rename into it. Between the
// steps the caller records what it must (the install history's journal).
// Whatever is not renamed when the batch goes is removed.
class AtomicBatch {
 public:
  AtomicBatch() = default;
  AtomicBatch(const AtomicBatch&) = delete;
  AtomicBatch& operator=(const AtomicBatch&) = delete;
  ~AtomicBatch() { Abandon(); }

  // Seals `file` (when its writer has not) and takes it over (`file` is done
  // afterwards); returns its id. Raises FileError, the temp file removed.
  ContentId Add(AtomicFile& file);
  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  // The file added i-th (its target and temp file).
  const AtomicFile& operator[](size_t i) const { return *files_[i]; }
  // Every file flushed to disk and closed. Raises FileError naming the file
  // that failed (its temp file removed; the others wait for Abandon).
  void Flush();
  // Every file (flushed first) renamed over its target in the order added,
  // then each folder flushed. Raises FileError naming the file that failed:
  // the files before it stay in place, it and the ones after wait for
  // Abandon. Empty afterwards.
  void Rename();
  // Removes the temp file of every file not renamed. Empty afterwards.
  void Abandon();

 private:
  std::vector<std::unique_ptr<AtomicFile>> files_;
  size_t renamed_ = 0;  // files_[0, renamed_) are in place
};

// What AtomicFile puts between the target's name and its own part (process
// id and counter) in the name of a temp file.
inline constexpr std::string_view kAtomicTempMarker = ".zorbin-tmp-";

// True for names made by AtomicFile ("x.big.zorbin-tmp-1a2b-3").
bool IsTempFileName(const std::string& fileName);

// The part AtomicFile appends to the target's name: ".zorbin-tmp-<pid hex>-<n>".
std::string AtomicTempSuffix(unsigned long processId);

// Writes a whole file atomically in one go.
void WriteFileAtomically(const std::string& path, const HostContext& host, const void* bytes, size_t count);
// The same without flushing it to disk (AtomicFile::SkipFlushes), for a file
// that can be made again.
void WriteRemakeableFile(const std::string& path, const HostContext& host, const void* bytes, size_t count);

}  // namespace zorbin
