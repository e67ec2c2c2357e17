// What the parts of the install history share: entry names, the numbers in
// them, the journal's file, and putting an entry's restore data to work. Only
// the history's own files include this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"

namespace zorbin::history {

constexpr const char* kJournalExtension = ".journal";
constexpr const char* kRestoreExtension = ".big";
// Room for the journal and the file system's own bookkeeping.
constexpr uint64_t kSpaceMargin = 1 << 20;

// A name or path as the journal writes it: bytes outside '!'..'~' and '%'
// as %HH (upper case); Unescape reads only that form back.
std::string Escape(const std::string& text);
std::optional<std::string> Unescape(const std::string& text);

// Decimal (or lower-case hex) digits up to `limit`; false for anything else.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out, int base = 10);

// The history's text files (journals, the undo's plan) begin "<magic> <format>".
// Raises NewerFormatError (path = `name`) when `text` is of a newer format
// than `format`; anything else is left to the parser.
void CheckFormat(const std::string& text, const char* magic, int format, const std::string& name);
// A line that a newer zorbin marked as optional ("+key ..."), see history.h.
bool IsOptionalLine(const std::string& line);

// Why a file the history names may not be acted on, or "": the path must
// pass the rule a pack's paths pass and lead inside the game folder and
// outside the history (see ReadHistory). Each folder on the way is resolved
// once per judge.
class PathJudge {
 public:
  PathJudge(const std::string& gameFolder, const HostContext& host);
  ~PathJudge();
  std::string Damage(const std::string& relative);
  std::string Damage(const HistoryEntry& entry);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// In the game folder's own spelling: "C:\G\zorbin-history\0001", "/g/zorbin-history/0001".
std::string EntryStem(const std::string& gameFolder, int number);
// "zorbin-history\0001", for messages.
std::string EntryName(int number);
// The number of an entry's file stem as zorbin names it ("0001", "1000000"),
// or -1. A stem of digits beyond kLastEntryNumber, of any length, is
// kBeyondLastNumber: an entry no zorbin wrote.
int EntryNumberOf(const std::string& stem);
constexpr int kBeyondLastNumber = kLastEntryNumber + 1;

// The whole file: the small text files of the history (journals, plans).
std::string ReadWholeFile(const std::string& path, const HostContext& host);
// The history is read once per hold of the game's lock (see ReadHistory);
// everything that changes an entry's files says so.
void HistoryChanged();
void WriteJournal(const std::string& path, const HostContext& host, const HistoryEntry& entry);
// "kits.data (1a2b3c4d5e6f)", control characters escaped.
std::string Describe(const HistoryEntry& e);
// "2024-05-01T12:00:00Z".
std::string UtcNow();

// The file's id now, or nullopt when nothing is there.
std::optional<ContentId> IdNow(const std::string& path, const HostContext& host);
// Two states of a file (nullopt: it is absent) are the same.
inline bool SameState(const std::optional<ContentId>& a, const std::optional<ContentId>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// A file a restore puts in place: replaced when `exists`, else made (or, with
// `size` nullopt, only removed).
struct PutBack {
  std::string path;
  bool exists = false;
  std::optional<uint64_t> size;
};
// The reasons, one "\n  <path>: <why>" line each, that the files cannot be put
// in place now: a file that cannot be replaced (immutable or append-only, or
// held open by another program), a folder that takes no new file, or less
// free room than `room` bytes. "" when there are none. Checked before an undo
// changes anything (the newest one and undo N alike); `advice` gets what the
// player can do about the first.
std::string WhyNotPutBack(const std::string& gameFolder, const HostContext& host, const std::vector<PutBack>& files,
                          uint64_t room, std::string* advice = nullptr);

// Removes the temp files of AtomicFile (any process's: one zorbin works on a
// game at a time) beside each of `paths`.
void RemoveTempFilesBeside(const std::vector<std::string>& paths, const HostContext& host);

// The undo of the newest install, checked: made, it has read the history and
// checked what UndoNewest checks before it writes (the entry sound and
// finished, every file as the install left it, each replaceable now, room),
// raising HistoryError (UndoBlockedError for a cause that goes away) with
// nothing written. `progress` has begun and advanced once per file. The
// caller holds the game's lock. `toRun`: the archives the undo reads are
// checked as Run reads them (Run then refuses, with nothing written, if one
// is not as the install left it), where there is room to make every file
// before the first is put in place.
class NewestUndo {
 public:
  NewestUndo(const std::string& gameFolder, const HostContext& host, Progress* progress, bool toRun = false);
  ~NewestUndo();
  const FoundEntry& found() const;
  // Takes it back; one line saying what was undone.
  std::string Run(const HostContext& host);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Rolls the entry back (begun) or finishes its undo (undoing): each file in a
// state the install gave it is restored, the install's temp files and the
// entry go. Raises HistoryError, writing nothing, when a file is in a state
// the entry does not know.
void Finish(const std::string& gameFolder, const HostContext& host, const FoundEntry& found);

}  // namespace zorbin::history
