// The install history: every install can be taken back, and an install that was
// cut off is rolled back by the next run.
//
// It lives in the game folder, in "zorbin-history\", so that it sits on the
// same volume as the files it restores and moves with the game. Entry NNNN (a
// decimal number of four digits or more, counting up, ordered as a number) is
// two files:
//
//   NNNN.journal  text, written whole and atomically each time it changes
//   NNNN.big      the restore data, a BIG archive (`zorbin big list` reads it)
//
// The journal, one field per line, words separated by one space:
//
//   zorbin-history 1
//   state begun|done|undoing
//   time 2024-05-01T12:00:00Z             (UTC, when the install began)
//   pack <escaped file name>
//   +pack-title <escaped name>             (optional: the name players know the pack by)
//   +pack-path <escaped path>              (optional: where it was installed from)
//   pack-id <length>:<xxh3-128 hex>
//   counts <added> <replaced> <loose files>
//   process <hex process id>               (names its temp files)
//   restore <length>:<hash>                (of NNNN.big)
//   file <kind> <keep> <before> <escaped relative path>     (one per file, in order)
//   wrote <file number> <length>:<hash>    (one per replace of a file, in order)
//   check <xxh3-128 hex of every byte above this line>
//
// The format can grow, and a Linux zorbin and a zorbin.exe under Wine of other
// versions may share one history. The first line's number is the format
// (kJournalFormat, history_journal.cpp); a reader reads the formats up to its own and refuses a
// newer one with "made by a newer zorbin (format N): use that version",
// acting on nothing of that entry (it is not damaged). A line that starts with
// "+" and a key ("+key words...") is optional: a reader that does not know the
// key skips the line, wherever it stands between the first line and the check
// line (which covers it too). So a newer zorbin writes what older ones may do
// without as "+" lines under the same format number, and raises the number
// only for a change an older reader would misread. A zorbin that rewrites an
// entry (undo N) drops the optional lines it does not know: what they said may
// no longer hold. Any other line that is not in the format is damage.
//
// kind: archive, index (.bh), loose, table (data\fifa.fat). keep: nothing
// (the file did not exist, or is never written), whole (entry "K\whole" of the
// restore data holds the old file), pieces (an archive: "K\layout" and
// "K\bytes", below). before: "absent" or the old file's <length>:<hash>.
// Escaped: bytes outside '!'..'~' and '%' are written %HH.
//
// What an archive's restore keeps: the bytes of the old file that are not the
// data of an original entry the install leaves alone (the header and directory,
// the data of replaced entries, gaps, padding, trailing bytes), back to back in
// "K\bytes", and in "K\layout" how to lay the old file out again (little-endian):
//
//   0  4  "ZRL1"
//   4  8  old length
//  12  4  segment count S, then S segments, in file order:
//           1  kind: 0 = the next bytes of "K\bytes", 1 = from an entry
//           8  length
//           (kind 1) 4  position of the entry, 8  offset inside its data
//
// Entry i of the old directory is entry i of every archive the install wrote
// (adds append, replaces keep their place), so a kept entry's bytes are read back
// from the archive as it is now.
//
// A restore layout of another kind than "ZRL1" comes with a new journal
// format: a reader of this one knows only it.
//
// Entry numbers run from 1 to kLastEntryNumber (999999999). A journal named
// with a larger number (of any length), which zorbin never writes, is a
// damaged entry, the newest, so that no install or undo goes past it; when the
// newest entry has the last number, an install refuses to number a new one.
//
// Life of an entry: what is on disk at each step of an install, and what the
// next install or undo (which finishes a "begun" or "undoing" entry first)
// may assume after a crash, is the numbered list in game_transaction.h. Every
// run holds the game's lock ("lock" in the folder, see game_lock.h) while it
// reads or changes entries.
//
// The parts: the journal's text (history_journal.cpp), the restore layout
// (history_layout.cpp), reading the entries (history_read.cpp), recovery and
// undo (history_recovery.cpp); an install's transaction is game_transaction.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "plan/install_plan.h"
#include "plan/own_files.h"
#include "history/progress.h"
#include "platform/content_hash.h"
#include "platform/error.h"

namespace zorbin {

// The history refuses to act: a damaged entry, a file changed by someone else,
// a history that cannot be written. what() names the entry or file and why.
class HistoryError : public Error {
 public:
  using Error::Error;
};

// An undo refuses with this, writing nothing, when a file it puts back cannot
// be replaced now or there is no room; advice() is what the player can do
// about the first cause (for a `why:` line).
class UndoBlockedError : public HistoryError {
 public:
  UndoBlockedError(std::string path, const std::string& problems, std::string advice)
      : HistoryError(std::move(path), "the undo cannot be done now, so nothing was changed:" + problems),
        advice_(std::move(advice)) {}
  const std::string& advice() const { return advice_; }

 private:
  std::string advice_;
};

// The highest number an entry can have.
constexpr int kLastEntryNumber = 999999999;

// A history file written by a newer zorbin in a format this one cannot read:
// "made by a newer zorbin (format N): use that version". Not damage: nothing
// is acted on, and nothing calls it damaged.
class NewerFormatError : public HistoryError {
 public:
  NewerFormatError(std::string path, int format)
      : HistoryError(std::move(path), "made by a newer zorbin (format " + std::to_string(format) +
                                          "): use that version") {}
};

enum class HistoryState { kBegun, kDone, kUndoing };
enum class HistoryKeep { kNothing, kWhole, kPieces };

struct HistoryFile {
  PlannedFileKind kind = PlannedFileKind::kLooseFile;
  HistoryKeep keep = HistoryKeep::kNothing;
  // To the game folder: the file's identity (GameFiles), which the journal
  // holds; read back, the identity of what the journal holds (an older
  // zorbin wrote the pack's spelling).
  std::string relative;
  std::optional<ContentId> before;    // nullopt: it did not exist (or, pending, not yet known)
  std::vector<ContentId> written;     // each state the install renamed into place
  // An archive kept as pieces is hashed as it was while the install copies its
  // unchanged entries, so its state before is known only once its first new
  // version is complete: until then ("pending" in the journal) it has no
  // "wrote" line either, and so is as it was before.
  bool beforePending = false;
  // Read back: the earlier line of this entry that names the same file (a
  // journal of an older zorbin, which could list one file under two
  // spellings), or -1. That line holds every write of the file; this one
  // keeps its own restore data and stands for nothing else.
  int sameAs = -1;
};

struct HistoryEntry {
  int number = 0;
  HistoryState state = HistoryState::kBegun;
  std::string time;
  std::string packName;
  // The name a player knows the pack by (PackTitleOf) and the absolute path it
  // was installed from: "" in an entry of a zorbin that kept neither.
  std::string packTitle;
  std::string packPath;
  ContentId pack;
  int added = 0, replaced = 0, loose = 0;
  unsigned long process = 0;
  ContentId restore;
  std::vector<HistoryFile> files;
};

// The name a player knows the pack at `packPath` (a system path in `host`) by:
// its file name, or for a "files.data", which every pack of the installer is,
// its folder's name before it ("kits-bundesliga\files.data", with the path's
// own separator).
std::string PackTitleOf(const std::string& packPath, const HostContext& host);
// The entry's pack as listings and questions name it: its title, or the file
// name in an entry without one.
std::string PackTitle(const HistoryEntry& entry);

// The journal's text, and back. Parse raises HistoryError (path = `name`)
// saying what is wrong.
std::string FormatJournal(const HistoryEntry& entry);
HistoryEntry ParseJournal(const std::string& text, const std::string& name);

// One restore segment of an archive (see the layout above).
struct RestoreSegment {
  bool fromEntry = false;
  uint64_t length = 0;
  uint32_t position = 0;  // fromEntry
  uint64_t offset = 0;    // fromEntry: inside the entry's data
};
struct RestoreLayout {
  uint64_t oldLength = 0;
  std::vector<RestoreSegment> segments;
  uint64_t KeptBytes() const;  // the length of "K\bytes"
};
std::vector<uint8_t> FormatLayout(const RestoreLayout& layout);
RestoreLayout ParseLayout(const uint8_t* bytes, size_t count, const std::string& name);

// The segments that lay out an old archive of `oldLength` bytes from its kept
// entries (position, offset in the old file, size) and the bytes between.
RestoreLayout PlanLayout(uint64_t oldLength, std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept);

// An entry as found on disk: parsed, or the reason it cannot be used.
struct FoundEntry {
  int number = 0;
  std::string journalPath;
  std::string restorePath;
  std::optional<HistoryEntry> entry;
  std::string damage;  // non-empty: why the entry cannot be used
  bool newer = false;  // `damage` is NewerFormatError's text: the entry is sound, only unreadable here
};

// "#12", as listings name an entry (one numbered beyond kLastEntryNumber by
// the digits of its file name).
std::string EntryLabel(const FoundEntry& found);
// Why the entry cannot be used, as a sentence of its own: "the history entry
// is damaged: …", or the newer format's text. "" when it can be used.
std::string WhyUnusable(const FoundEntry& found);

// Every entry of the game's history, in the order of their numbers. A
// missing history is empty. An entry whose journal does not parse, whose
// restore data is missing, whose number is beyond kLastEntryNumber, or whose
// paths fail the pack path rule or lead outside the game folder or into the
// history, is damaged (`damage` says why) and never acted on; one of a newer
// format is not damaged (`newer`) but is never acted on either. Read once per hold of the game's lock.
//
// Here and below, the game folder is a system path in `host`, the context
// every file of its history is resolved in.
std::vector<FoundEntry> ReadHistory(const std::string& gameFolder, const HostContext& host);

// Finishes what a run cut off left (a "begun" install is rolled back, an
// "undoing" undo is completed) and says what it did in one line; nullopt when
// there was nothing to do. Raises HistoryError, writing nothing, when the entry
// is damaged or a file is in a state the entry does not know; GameBusyError
// when another zorbin holds the game.
std::optional<std::string> FinishInterrupted(const std::string& gameFolder, const HostContext& host);

// The error FinishInterrupted (so every install and undo) stops with, writing
// nothing, when the newest entry is damaged; nullopt when it is sound.
std::optional<HistoryError> NewestEntryDamaged(const std::vector<FoundEntry>& history);

// What FinishInterrupted would do, in one line, writing nothing: "the install
// of p.data (…) was cut off: the next install or undo first rolls it back";
// nullopt when there is nothing to finish. A damaged newest entry stops the
// next install or undo: that is said too.
std::optional<std::string> DescribeInterrupted(const std::vector<FoundEntry>& history);

// Why the entry cannot be undone now (the newest entry only), or "" when it can.
std::string WhyNotUndoable(const std::string& gameFolder, const HostContext& host, const FoundEntry& found,
                           bool newest);

// What an undo's progress says it is doing (Progress::Begin). Its steps are a
// check and a restore of each file the install wrote, each advanced as it
// starts.
extern const char* const kUndoWork;

// Takes back the newest install. Returns one line saying what was undone.
// Raises HistoryError when there is none, it is damaged, a file has changed
// since, or a file it restores cannot be replaced now or there is no room for
// it (naming each); nothing is written then, and the entry stays "done". Ctrl-C (StopDue) before
// the first file is restored raises StopError with nothing written; after it,
// the undo goes on to the end.
std::string UndoNewest(const std::string& gameFolder, const HostContext& host, Progress* progress = nullptr);

// Drops install `number` and every install before it from the history: the
// game stays as it is, and they can no longer be undone; the later installs
// stay undoable. Refuses with HistoryError, removing nothing, when there is
// no such install or one of them is not finished or of a newer zorbin (a
// damaged one is forgotten: nothing can use it). Returns one line saying what
// was forgotten.
std::string ForgetInstalls(const std::string& gameFolder, const HostContext& host, int number);

// The room an install needs on the game's volume: its restore data and journal,
// and the largest temp file it makes at once.
uint64_t SpaceNeeded(const InstallPlan& plan, const BigArchive& pack);
// When the game's volume (in the plan's context) has less free room than SpaceNeeded: "it needs
// 12.3 MB (temp files and the install history), 1.0 MB are free"; else nullopt
// (also when the system cannot tell).
std::optional<std::string> SpaceShortfall(const InstallPlan& plan, const BigArchive& pack);

}  // namespace zorbin
