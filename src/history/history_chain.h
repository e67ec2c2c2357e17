// The installs of the history read back as a chain of versions of each file.
//
// An install's restore data describes the file as it was before in terms of
// the file as the install left it; the next install's, that state in terms of
// its own result; and so on up to the file as it is now. Walking those
// descriptions from the newest install back gives every older version of a
// file as pieces of files that exist (the file now, the restore data), without
// writing anything: enough to tell what each install did to each entry of an
// archive, and to lay out a version of the archive in which one install never
// happened.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "history/history.h"
#include "history/restore_records.h"
#include "platform/content_hash.h"
#include "platform/source_file.h"

namespace zorbin {

class AtomicFile;

// Consecutive bytes of an open file (`file`) or of memory (`bytes`).
struct Extent {
  const SourceFile* file = nullptr;
  const uint8_t* bytes = nullptr;
  uint64_t offset = 0;  // in `file`
  uint64_t length = 0;
  bool operator==(const Extent&) const = default;
};

// A file's bytes as a list of extents.
class PiecedFile {
 public:
  // Joins an extent that continues the last one.
  void Append(const Extent& e);
  void AppendAll(const std::vector<Extent>& extents);
  uint64_t size() const { return size_; }
  // The extents of bytes [at, at + n); raises HistoryError past the end.
  std::vector<Extent> Slice(uint64_t at, uint64_t n) const;
  // The same, appended to `out`. Given a `hint`, the extent it names is
  // tried first and it is left naming the one the slice ended in: slices
  // taken in the order of the data (a directory's entries, as a rule) then
  // need no search.
  void SliceInto(uint64_t at, uint64_t n, std::vector<Extent>& out, size_t* hint = nullptr) const;
  void Read(uint64_t at, uint8_t* out, size_t n) const;
  void WriteTo(AtomicFile& out) const;
  ContentId Hash() const;
  // Whether these are the bytes of `file` as it is: every extent either
  // `file`'s own bytes at their own place, or bytes in memory equal to
  // `file`'s there (read back to compare). An extent of any other file
  // answers false, unread.
  bool SameAs(const SourceFile& file) const;

 private:
  std::vector<Extent> extents_;
  std::vector<uint64_t> starts_;
  uint64_t size_ = 0;
};

// Reads n bytes from a list of extents, from byte `at` of it.
void ReadExtents(const std::vector<Extent>& extents, uint64_t at, uint8_t* out, size_t n);

// One directory entry of a version of an archive; `data` is where its bytes are.
struct ChainEntry {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::vector<Extent> data;
};

// The directory of the archive held in `file`; raises HistoryError (path
// `name`) when it is not a sound archive.
std::vector<ChainEntry> DirectoryOf(const PiecedFile& file, const std::string& name);
// The same for any visitor of the directory.
void ReadDirectoryOf(const PiecedFile& file, const std::string& name, BigDirectoryVisitor& visitor);

// The archive BigArchive::Save would make of `entries` (their offsets are
// set), with its header and directory in `memory` (big_layout::LayOut).
// Raises FormatError naming `name` when it would be past the format's 2 GiB.
PiecedFile LayOutArchive(std::vector<ChainEntry>& entries, std::deque<std::vector<uint8_t>>& memory,
                         const std::string& name);
// The ".bh" header index of an archive laid out so (big_layout::HeaderIndex).
std::vector<uint8_t> HeaderIndexOf(const std::vector<ChainEntry>& entries);

// The files of a history, each opened once, and the key under which two
// spellings of one game file are the same.
class HistorySources {
 public:
  HistorySources(std::string gameFolder, const HostContext& host, const std::vector<FoundEntry>& history);
  const std::string& game() const { return game_; }
  const HostContext& host() const { return host_; }
  const std::vector<FoundEntry>& history() const { return history_; }
  // The game file as it is now (opened on first use).
  const SourceFile& Current(const std::string& relative);
  // Entry `index`'s restore data and a record of it (restore_records.h).
  const BigRecord& RestoreRecord(size_t index, size_t file, history::RestorePart part);
  const SourceFile& RestoreFile(size_t index);
  // Lets go of every open file, or of one game file (Windows cannot replace
  // an open file).
  void CloseAll();
  void Close(const std::string& relative);

 private:
  std::string game_;
  HostContext host_;
  const std::vector<FoundEntry>& history_;
  std::map<std::string, std::shared_ptr<SourceFile>> current_;
  std::map<size_t, std::unique_ptr<BigArchive>> restores_;
};

std::string HistoryFileKey(const std::string& relative);

// Where a file appears in the history: entry (index into the history) and
// the file's place in that entry. Only installs that wrote it.
struct Touch {
  size_t entry = 0;
  size_t file = 0;
};
// Every file key written by some install, with the installs in order.
std::map<std::string, std::vector<Touch>> TouchesByFile(const std::vector<FoundEntry>& history);

// The versions of one file from the install `touches[0]` on: before[i] and
// after[i] for touches[i] (nullopt: no file). The newest after is the file now.
// `directories` holds, by version (0 is before[0], k is after[k - 1], which is
// also before[k]), the directories ChangeAt has parsed and still needs: each
// is parsed once for the two changes it belongs to, and only two are held at
// a time (reading a directory back is most of what the listing costs).
struct FileVersions {
  std::vector<std::optional<PiecedFile>> before, after;
  std::vector<std::shared_ptr<const std::vector<ChainEntry>>> directories;
};
FileVersions TraceFile(HistorySources& sources, const std::vector<Touch>& touches);

// What one install did to an archive, by position in the archive as it found it.
struct ArchiveChange {
  size_t countBefore = 0;
  std::vector<size_t> replaced;  // positions below countBefore
  // The directories (shared with the FileVersions they come from).
  std::shared_ptr<const std::vector<ChainEntry>> before, after;
};
ArchiveChange ChangeOf(const PiecedFile& before, const PiecedFile& after, const std::string& name);
// The same for touch `i` of `versions` (before[i] and after[i] must be
// files), from the directories parsed once. Asked for in the order of the
// touches: the directory of before[i] is let go (the change still holds it).
ArchiveChange ChangeAt(FileVersions& versions, size_t i, const std::string& name);

// What one install did to an archive, without the directories: enough for
// the listings.
struct ArchiveEdit {
  size_t countBefore = 0, countAfter = 0;
  std::vector<size_t> replaced;    // positions below countBefore
  std::vector<std::string> names;  // after it: of each replaced position, then of each added one
  const std::string& ReplacedName(size_t k) const { return names[k]; }
  const std::string& AddedName(size_t p) const { return names[replaced.size() + (p - countBefore)]; }
};
ArchiveEdit EditOf(const ArchiveChange& change);
// The edit of each touch (nullopt where a version is missing or not an
// archive), from one walk of the versions that parses each directory once and
// holds two at a time. Raises HistoryError when the versions cannot be read
// back. `name` names the archive in messages.
std::vector<std::optional<ArchiveEdit>> EditsOf(HistorySources& sources, const std::vector<Touch>& touches,
                                                const std::string& name);

}  // namespace zorbin
