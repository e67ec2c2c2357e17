/*
 * Keeps on disk what it takes to put a game's files back as they were before an install, and uses
 * it to roll back, finish or undo that install. InstallTransaction::Begin saves a restore archive,
 * then a journal naming it, and then watches the atomic writes of the run, so that a file's new
 * hash reaches the journal before the file is replaced. ReadHistory turns the journals back into
 * entries, and a Restorer compares the files with the recorded hashes before it writes old
 * contents back. The order carries the design: restore data before journal, journal before
 * replacement, and on removal the journal before the restore data. A run cut off at one of these
 * points leaves a state that FinishInterrupted can recognise.
 */
#include "install/history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/source_file.h"
#include "platform/process.h"
#include "install/undo_any.h"

namespace zorbin {

const char* const kHistoryFolderName = "zorbin-history";

namespace {

// ParseJournal compares the whole first line with this text, so a journal with another number in
// it is refused and not half understood.
constexpr const char* kJournalMagic = "zorbin-history 1";
// Both extensions include the dot because they are compared with the name from its first dot on; a
// temp file such as "0001.journal.zorbin-tmp-..." therefore does not pass for a journal.
constexpr const char* kJournalExtension = ".journal";
constexpr const char* kRestoreExtension = ".big";
constexpr uint8_t kLayoutMagic[4] = {'Z', 'R', 'L', '1'};
// Room for the journal and the file system's own bookkeeping.
constexpr uint64_t kSpaceMargin = 1 << 20;

// The words here, and in KindName and KeepName below, are the ones ParseJournal accepts, so a
// change on one side needs the same change on the other. "?" is reached only by a value outside
// the enum, and the parser would refuse it.
const char* StateName(HistoryState s) {
  switch (s) {
    case HistoryState::kBegun: return "begun";
    case HistoryState::kDone: return "done";
    case HistoryState::kUndoing: return "undoing";
  }
  return "?";
}
const char* KindName(PlannedFileKind k) {
  switch (k) {
    case PlannedFileKind::kArchive: return "archive";
    case PlannedFileKind::kHeaderIndex: return "index";
    case PlannedFileKind::kLooseFile: return "loose";
    case PlannedFileKind::kFileTable: return "table";
  }
  return "?";
}
const char* KeepName(HistoryKeep k) {
  switch (k) {
    case HistoryKeep::kNothing: return "nothing";
    case HistoryKeep::kWhole: return "whole";
    case HistoryKeep::kPieces: return "pieces";
  }
  return "?";
}

// Journal lines are split at spaces, so a name must not contain one. Bytes outside '!' to '~', and
// '%' itself, become %XX: "My Mod%" is written "My%20Mod%25". The loop variable is unsigned so
// that bytes from 0x80 up compare above '~' and print as two digits.
std::string Escape(const std::string& text) {
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    if (c < '!' || c > '~' || c == '%') {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes back what Escape wrote and returns nullopt for a '%' that two digits do not follow. Only
// upper-case hex is accepted, since Escape writes no other.
std::optional<std::string> Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The second digit sits at i + 2: "%2" has size 2 and fails here, "%20" has size 3 and passes.
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t k = 1; k <= 2; ++k) {
      const char c = text[i + k];
      value *= 16;
      if (c >= '0' && c <= '9') value += static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') value += static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

// Drops the length in front of the colon. Without a colon, find gives npos, npos + 1 wraps to 0,
// and the whole text comes back.
std::string HashHex(const ContentId& id) {
  const std::string t = id.ToText();
  return t.substr(t.find(':') + 1);
}

std::string CheckOf(const std::string& body) { return HashHex(IdOfBytes(body.data(), body.size())); }

// Splits at each single space and keeps empty words: "a  b" gives "a", "" and "b", and an empty
// line gives one empty word. The word counts checked in ParseJournal are therefore exact, and a
// doubled or trailing space makes a line invalid.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size()) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) space = line.size();
    words.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

// Accepts plain digits only, without sign or blanks, with lower-case letters for base 16; `out` is
// left alone on failure. The test comes before the multiplication, so v cannot overflow. With
// limit 10, "12" fails at the 2 because 1 > (10 - 2) / 10, while "10" passes because 1 is not
// above (10 - 0) / 10.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out, int base = 10) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    // v * base + d <= limit, without letting limit - d wrap around.
    if (static_cast<uint64_t>(d) > limit || v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

// Low byte first whatever the machine's own order: 0x0102 in four bytes is written 02 01 00 00.
// `bytes` may be at most 8, the width of v.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Starts at the highest byte and shifts down to the lowest, the reverse of PutLE. It has no length
// to check against, so the caller must know that `bytes` bytes are there.
uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// In the game folder's own spelling: "C:\G\zorbin-history\0001", "/g/zorbin-history/0001".
std::string EntryStem(const std::string& gameFolder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", number);
  // The folder's last character is taken as the separator, so the result is a path only when the
  // folder's text ends in one; an empty folder gets a backslash.
  const char separator = gameFolder.empty() ? '\\' : gameFolder.back();
  return gameFolder + kHistoryFolderName + separator + name;
}

// Names the entry in messages, without the game folder and with a backslash on every platform; it
// is not a path to open.
std::string EntryName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", number);
  return std::string(kHistoryFolderName) + "\\" + name;
}

// The size is taken once, when the file is opened, and a short read is an error, so a shrinking
// file does not come back padded with zeros. An empty file gives empty text, which ParseJournal
// refuses for lack of a check line.
std::string ReadWholeFile(const std::string& path) {
  const std::shared_ptr<SourceFile> f = SourceFile::Open(path);
  std::string text(static_cast<size_t>(f->size()), '\0');
  if (!text.empty() && f->ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), text.size()) != text.size())
    throw FileError(path, "cannot read: the file is shorter than it was");
  return text;
}

// A restore layout is a few bytes per segment; anything larger is not one.
constexpr size_t kLayoutLimit = 64u << 20;

RestoreLayout LayoutOf(const BigRecord& record, const std::string& name) {
  const std::vector<uint8_t> bytes = record.data.ReadAll(kLayoutLimit);
  return ParseLayout(bytes.data(), bytes.size(), name);
}

// The file's id now, or nullopt when nothing is there.
std::optional<ContentId> IdNow(const std::string& path) {
  if (!PathExists(path)) return std::nullopt;
  return IdOfFile(path);
}

// Separators and letter case do not tell two spellings of one file apart.
std::string FileKey(const std::string& path) {
  std::string key = FoldAsciiCase(HostPath(path));
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "unknown";
  // When gmtime fails the text stays "unknown". Either form is a single word, as the journal's
  // time line requires.
  if (const std::tm* tm = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", tm);
  return text;
}

// The journal is written whole each time and swapped in atomically. Its check line covers the full
// text, so appending a line in place would make it invalid.
void WriteJournal(const std::string& path, const HistoryEntry& entry) {
  const std::string text = FormatJournal(entry);
  WriteFileAtomically(path, text.data(), text.size());
}

// Hashes what goes through an AtomicFile; optionally insists, before the
// replace, that the result is a given file.
class HashingObserver : public AtomicWriteObserver {
 public:
  // Without an expected id the observer only hashes; with one, `path` is the file its error names.
  explicit HashingObserver(std::optional<ContentId> expected = std::nullopt, std::string path = {})
      : expected_(expected), path_(std::move(path)) {}
  void Bytes(const uint8_t* bytes, size_t count) override { hasher_.Update(bytes, count); }
  // Runs when the bytes are complete and the target is still the old file, so raising here keeps
  // the replacement from happening.
  void BeforeReplace() override {
    id_ = hasher_.Finish();
    if (expected_ && !(*expected_ == id_))
      throw HistoryError(path_, "the restored file would not be the file as it was before the "
                                "install (the restore data does not fit it); nothing was replaced");
  }
  // Has its value only once BeforeReplace has run; until then it is a default id.
  const ContentId& id() const { return id_; }

 private:
  ContentHasher hasher_;
  ContentId id_;
  std::optional<ContentId> expected_;
  std::string path_;
};

// Puts the restore data of one entry to work.
class Restorer {
 public:
  // Keeps references to `found` and to the entry inside it, so both must outlive the Restorer and
  // the entry must be present. Check has to run before Restore: it opens the restore archive and
  // decides which files need work.
  Restorer(std::string gameFolder, const FoundEntry& found, UndoProgress* progress = nullptr)
      : gameFolder_(std::move(gameFolder)), found_(found), entry_(*found.entry), progress_(progress) {}

  // Checks the restore data and every file; raises HistoryError naming each
  // problem. `strict`: every file must be as the install left it (undo);
  // otherwise any state the install gave it, or the state before, will do.
  void Check(bool strict) {
    // Goes from the restore data to the game's files and writes nothing. Changed files are
    // collected first and reported together, so the user sees the full list and no file has been
    // touched when the error is raised.
    const std::string name = EntryName(found_.number);
    try {
      if (!PathExists(found_.restorePath))
        throw HistoryError(name, "its restore data " + found_.restorePath + " is missing");
      if (!(IdOfFile(found_.restorePath) == entry_.restore))
        throw HistoryError(name, "its restore data " + found_.restorePath +
                                     " is not the one the journal describes (damaged or changed)");
      // Opened only after its hash matched the journal, so the checks that follow work on the
      // bytes the install saved.
      restore_ = BigArchive::Open(found_.restorePath);
      for (size_t k = 0; k < entry_.files.size(); ++k) CheckKept(k);
    } catch (const HistoryError&) {
      // A HistoryError already names what it is about; other errors are given the entry's name
      // below.
      throw;
    } catch (const Error& e) {
      throw HistoryError(name, std::string("its restore data cannot be used: ") + e.what());
    }
    std::string changed;
    // Starts as "leave alone" for each file, which is what a pending file skipped in the loop
    // keeps.
    actions_.assign(entry_.files.size(), false);
    for (size_t k = 0; k < entry_.files.size(); ++k) {
      if (progress_) progress_->Step();
      const HistoryFile& f = entry_.files[k];
      const std::string path = gameFolder_ + f.relative;
      if (f.beforePending) continue;  // never replaced (no "wrote" line): as it was
      std::optional<ContentId> now;
      try {
        now = IdNow(path);
      } catch (const Error& e) {
        throw HistoryError(path, std::string("cannot be read to check it: ") + e.cause());
      }
      // Two absent files count as equal, so a file that was not there before and is not there now
      // is in its old state.
      auto is = [&](const std::optional<ContentId>& id) { return now.has_value() == id.has_value() && (!now || *now == *id); };
      bool known;
      // Take a file that was A and was written as B, then C. An undo accepts only C, the last
      // write. A file the install did not write must still be as before, and one whose last write
      // equals A needs no restoring.
      if (strict) {
        known = f.written.empty() ? is(f.before) : is(f.written.back());
        actions_[k] = !f.written.empty() && !is(f.before);
      } else {
        // After a cut-off run A, B and C are each possible. The journal gets a hash before the
        // rename, so the last one recorded may not be in place yet, and an earlier roll-back may
        // have restored some files already. Only files in a written state that differs from A are
        // put back.
        bool wrote = false;
        for (const ContentId& w : f.written) wrote = wrote || is(w);
        known = is(f.before) || wrote;
        actions_[k] = !is(f.before) && wrote;
      }
      if (!known) changed += "\n  " + path;
    }
    if (!changed.empty())
      throw HistoryError(name, std::string("files were changed since that install by something else, so it "
                                           "cannot be taken back (nothing was written):") +
                                   changed);
  }

  // Restores every file the check found in a state of the install.
  void Restore() {
    // Goes from the last planned file to the first; testing k before lowering it keeps the
    // unsigned index from wrapping, also with no files.
    for (size_t k = entry_.files.size(); k-- > 0;) {
      if (progress_) progress_->Step();
      if (actions_[k]) RestoreFile(k);
    }
    // The archive object is let go here, before the callers delete the file it was opened from.
    restore_.reset();
  }

 private:
  // Records are named by the index of the file in the entry: "3\layout" belongs to the fourth file
  // line of the journal. The order of entry_.files must therefore stay the one Begin used.
  const BigRecord* RestoreRecord(size_t k, const char* what) const {
    const std::string name = std::to_string(k) + "\\" + what;
    const BigRecord* r = restore_->RecordAt(restore_->FindRecord(name));
    if (r == nullptr)
      throw HistoryError(EntryName(found_.number), "its restore data lacks \"" + name + "\"");
    return r;
  }

  // Makes sure the data for a file can give back its old length before anything is written. For
  // pieces, the layout's old length must be the recorded one and the "bytes" record must be as
  // long as the layout's kept segments together: kept segments of 20, 10 and 10 need exactly 40
  // bytes. Pending pieces are passed over, as their old id is not known yet and the file was not
  // replaced.
  void CheckKept(size_t k) {
    const HistoryFile& f = entry_.files[k];
    if (!f.written.empty() && f.before && f.keep == HistoryKeep::kNothing)
      throw HistoryError(EntryName(found_.number), "it keeps nothing of \"" + f.relative + "\"");
    if (f.keep == HistoryKeep::kWhole) {
      if (!f.before || RestoreRecord(k, "whole")->data.length() != f.before->length)
        throw HistoryError(EntryName(found_.number), "its copy of \"" + f.relative + "\" has the wrong length");
    } else if (f.keep == HistoryKeep::kPieces && !f.beforePending) {
      const RestoreLayout l = LayoutOf(*RestoreRecord(k, "layout"), EntryName(found_.number));
      if (!f.before || l.oldLength != f.before->length ||
          RestoreRecord(k, "bytes")->data.length() != l.KeptBytes())
        throw HistoryError(EntryName(found_.number), "its pieces of \"" + f.relative + "\" do not fit together");
    }
  }

  void RestoreFile(size_t k) {
    const HistoryFile& f = entry_.files[k];
    const std::string path = gameFolder_ + f.relative;
    // The install created this file, so going back means deleting it.
    if (!f.before) {
      RemoveFileDurably(path);
      return;
    }
    // The rebuilt file is hashed as it goes out and must match the id from before the install;
    // otherwise the replacement does not take place.
    HashingObserver check(f.before, path);
    if (f.keep == HistoryKeep::kWhole) {
      const BigRecord* whole = RestoreRecord(k, "whole");
      AtomicFile out(path);
      out.Observe(&check);
      whole->data.WriteTo(out);
      out.Commit();
      return;
    }
    const RestoreLayout layout = LayoutOf(*RestoreRecord(k, "layout"), path);
    // The "bytes" record is read straight from the restore file by range, so offsets into it count
    // from the start of that file and not of the record.
    const uint64_t bytesAt = static_cast<uint64_t>(RestoreRecord(k, "bytes")->offset);
    // Where each entry's data lies in the archive as it is now.
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    {
      // The archive is opened only to list its entries and is closed at the end of this block,
      // before the file is opened again as a copy source.
      const std::unique_ptr<BigArchive> now = BigArchive::Open(path);
      for (const auto& r : now->records)
        entries.emplace_back(static_cast<uint64_t>(r->offset), static_cast<uint64_t>(r->size));
    }
    const std::shared_ptr<SourceFile> current = SourceFile::Open(path);
    const std::shared_ptr<SourceFile> kept = SourceFile::Open(found_.restorePath);
    AtomicFile out(path);
    out.Observe(&check);
    // Neighbouring pieces from one file go out as one copy.
    const SourceFile* runFile = nullptr;
    uint64_t runStart = 0, runLength = 0;
    // Pieces at 100 with length 20 and at 120 with length 5 go out as one copy of 25 bytes from
    // 100. A piece that does not continue the run writes the old run out first, so the output
    // keeps the order of the layout.
    auto flush = [&] {
      if (runLength > 0) out.CopyFrom(*runFile, runStart, runLength);
      runLength = 0;
    };
    auto copy = [&](const SourceFile& from, uint64_t at, uint64_t n) {
      if (runLength > 0 && runFile == &from && runStart + runLength == at) {
        runLength += n;
        return;
      }
      flush();
      runFile = &from;
      runStart = at;
      runLength = n;
    };
    // Kept segments lie one after another in "bytes" in layout order, so the next one starts where
    // the lengths of those before it add up to.
    uint64_t consumed = 0;
    for (const RestoreSegment& s : layout.segments) {
      if (!s.fromEntry) {
        copy(*kept, bytesAt + consumed, s.length);
        consumed += s.length;
        continue;
      }
      // `position` is the entry's index in the old archive, used here on the current one, so an
      // install must leave unreplaced entries at their index. The offset is tested first so that
      // the subtraction cannot wrap: with an entry of 50 bytes and offset 20, at most 30 may be
      // copied.
      if (s.position >= entries.size() || s.offset > entries[s.position].second ||
          s.length > entries[s.position].second - s.offset)
        throw HistoryError(path, "no longer holds entry " + std::to_string(s.position) +
                                     " as the install left it, so it cannot be restored");
      copy(*current, entries[s.position].first + s.offset, s.length);
    }
    // The last run is still waiting, because copy writes a run only when another one starts.
    flush();
    // Where an open file cannot be replaced, the sources must be closed before Commit. That is
    // possible only now, after the last copy has read from them.
    if (OpenFileBlocksReplace()) {
      current->Close();
      kept->Close();
    }
    out.Commit();
  }

  std::string gameFolder_;
  const FoundEntry& found_;
  const HistoryEntry& entry_;
  std::unique_ptr<BigArchive> restore_;
  // One flag per file of the entry, true where Restore must put the old state back.
  std::vector<bool> actions_;
  // May be null. Check and Restore each step once per file, which is why UndoNewest announces
  // twice the number of files.
  UndoProgress* progress_;
};

// Temp files left beside the files the entry writes: by its install, or by an
// undo or roll-back of it that was cut off (another process, so any process id:
// only one zorbin works on a game at a time, so none belongs to a live run).
void RemoveTempFiles(const std::string& gameFolder, const FoundEntry& found) {
  // Collects the wanted names by folder, so that each folder is listed once however many of the
  // entry's files lie in it.
  const HistoryEntry& e = *found.entry;
  std::map<std::string, std::set<std::string>> byFolder;  // host folder -> folded name prefixes
  auto want = [&](const std::string& path) {
    const std::string host = HostPath(path);
    const size_t slash = host.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? host : host.substr(slash + 1);
    // The name is folded because the file on disk may differ in case from the one in the journal:
    // "Data.big" gives the prefix "data.big.zorbin-tmp-".
    byFolder[folder].insert(FoldAsciiCase(file) + ".zorbin-tmp-");
  };
  for (const HistoryFile& f : e.files) want(gameFolder + f.relative);
  want(found.journalPath);
  want(found.restorePath);
  for (const auto& [folder, prefixes] : byFolder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // Names are gathered first and deleted after the listing, since deleting during a directory
    // iteration leaves open what the iterator still returns. A folder that cannot be listed is
    // passed over without an error.
    std::vector<std::string> doomed;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!IsTempFileName(name)) continue;
      const std::string folded = FoldAsciiCase(name);
      for (const std::string& p : prefixes) {
        if (folded.starts_with(p)) doomed.push_back(folder + name);
      }
    }
    for (const std::string& d : doomed) RemoveFileDurably(d);
  }
}

void RemoveEntry(const FoundEntry& found) {
  // The journal first: without it the restore data is only a leftover.
  RemoveFileDurably(found.journalPath);
  // A run cut off between the two removals leaves restore data without a journal, which
  // RemoveHistoryLeftovers deletes the next time.
  RemoveFileDurably(found.restorePath);
}

std::string Describe(const HistoryEntry& e) {
  return e.packName + " (" + e.pack.Short() + ")";
}

// Must come before the entry is used: ReadHistory leaves `entry` unset only together with a text
// in `damage`.
void RequireSound(const FoundEntry& found) {
  if (!found.damage.empty())
    throw HistoryError(EntryName(found.number),
                       "the history entry is damaged: " + found.damage +
                           "; nothing was done (to go on without it, remove " + found.journalPath + ")");
}

// Rolls the entry back (begun) or finishes its undo (undoing).
void Finish(const std::string& gameFolder, const FoundEntry& found) {
  // Ctrl-C now would leave the files between two states: it waits.
  DeferStops deferred;
  // Check raises before the first write. The entry goes last, so a run cut off anywhere before
  // that can be repeated: files already restored match their old id and are left alone.
  Restorer restorer(gameFolder, found);
  restorer.Check(false);
  restorer.Restore();
  RemoveTempFiles(gameFolder, found);
  RemoveEntry(found);
}

}  // namespace

// The length the "bytes" record must have: the old bytes that no unchanged entry can supply.
uint64_t RestoreLayout::KeptBytes() const {
  uint64_t n = 0;
  for (const RestoreSegment& s : segments) {
    if (!s.fromEntry) n += s.length;
  }
  return n;
}

// A header of 16 bytes (magic 4, old length 8, count 4), then 9 bytes for a kept segment or 21 for
// one taken from an entry. One of each makes 16 + 9 + 21 = 46 bytes.
std::vector<uint8_t> FormatLayout(const RestoreLayout& layout) {
  std::vector<uint8_t> out(kLayoutMagic, kLayoutMagic + 4);
  PutLE(out, layout.oldLength, 8);
  PutLE(out, layout.segments.size(), 4);
  for (const RestoreSegment& s : layout.segments) {
    out.push_back(s.fromEntry ? 1 : 0);
    PutLE(out, s.length, 8);
    if (s.fromEntry) {
      PutLE(out, s.position, 4);
      PutLE(out, s.offset, 8);
    }
  }
  return out;
}

// Checks the bytes left before each read, and accepts only segments that cover the old length
// exactly and end with the data. Entry positions and offsets are taken as they are; RestoreFile
// compares them with the archive.
RestoreLayout ParseLayout(const uint8_t* p, size_t n, const std::string& name) {
  auto bad = [&](const std::string& why) { return HistoryError(name, "damaged restore layout: " + why); };
  if (n < 16 || std::memcmp(p, kLayoutMagic, 4) != 0) throw bad("no layout header");
  RestoreLayout layout;
  layout.oldLength = GetLE(p + 4, 8);
  const uint64_t count = GetLE(p + 12, 4);
  // The smallest segment takes 9 bytes, which bounds the count before memory is reserved for it.
  // With 46 bytes, (46 - 16) / 9 allows 3 segments, so a count of 4 is refused.
  if (count > (n - 16) / 9) throw bad("more segments than bytes");
  size_t at = 16;
  uint64_t total = 0;
  layout.segments.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    if (n - at < 9) throw bad("cut off");
    RestoreSegment s;
    if (p[at] > 1) throw bad("unknown segment kind");
    s.fromEntry = p[at] == 1;
    s.length = GetLE(p + at + 1, 8);
    at += 9;
    if (s.fromEntry) {
      if (n - at < 12) throw bad("cut off");
      s.position = static_cast<uint32_t>(GetLE(p + at, 4));
      s.offset = GetLE(p + at + 4, 8);
      at += 12;
    }
    // `total` stays at or below oldLength through this test, so the subtraction cannot wrap and
    // neither can the sum.
    if (s.length == 0 || s.length > layout.oldLength - total) throw bad("segments do not add up");
    total += s.length;
    layout.segments.push_back(s);
  }
  if (at != n) throw bad("trailing bytes");
  if (total != layout.oldLength) throw bad("segments do not add up to the old length");
  return layout;
}

// Takes (position, offset, size) of the unchanged entries and returns segments that cover the old
// file from 0 to oldLength without gap or overlap. For length 100 with entry 0 at 20, size 30, and
// entry 2 at 60, size 30, the segments are 20 kept bytes, entry 0, 10 kept bytes, entry 2 and 10
// kept bytes, so 40 bytes must be saved.
RestoreLayout PlanLayout(uint64_t oldLength, std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept) {
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  RestoreLayout layout;
  layout.oldLength = oldLength;
  size_t next = 0;
  // Among the kept entries that start at or before `pos`: the one reaching furthest.
  uint64_t bestEnd = 0;
  size_t best = 0;
  uint64_t pos = 0;
  while (pos < oldLength) {
    // Overlapping entries are used only for what they add. With entry 0 covering 0 to 50 and entry
    // 1 covering 30 to 70, entry 0 supplies the first 50 bytes, then entry 1 supplies 20 from its
    // offset 50 - 30 = 20.
    while (next < kept.size() && std::get<1>(kept[next]) <= pos) {
      const uint64_t end = std::get<1>(kept[next]) + std::get<2>(kept[next]);
      if (end > bestEnd) {
        bestEnd = end;
        best = next;
      }
      ++next;
    }
    RestoreSegment s;
    if (bestEnd > pos) {
      s.fromEntry = true;
      s.position = std::get<0>(kept[best]);
      s.offset = pos - std::get<1>(kept[best]);
      // An entry that claims data beyond the end of the file is cut at the file's end.
      s.length = std::min(bestEnd, oldLength) - pos;
    } else {
      // The loop above has consumed the entries starting at or before pos, so the next one starts
      // later; `until` is greater than pos and the outer loop moves on.
      const uint64_t until = next < kept.size() ? std::min(std::get<1>(kept[next]), oldLength) : oldLength;
      s.length = until - pos;
    }
    // An entry of size 0 interrupts a kept stretch without covering anything; the two halves are
    // joined into one segment again.
    if (!layout.segments.empty() && !s.fromEntry && !layout.segments.back().fromEntry) {
      layout.segments.back().length += s.length;
    } else {
      layout.segments.push_back(s);
    }
    pos += s.length;
  }
  return layout;
}

// Writes the lines in the order ParseJournal takes them, each with a fixed number of words. The
// file lines come before the "wrote" lines because those refer to a file by its index.
std::string FormatJournal(const HistoryEntry& e) {
  std::ostringstream body;
  body << kJournalMagic << "\n";
  body << "state " << StateName(e.state) << "\n";
  body << "time " << e.time << "\n";
  body << "pack " << Escape(e.packName) << "\n";
  body << "pack-id " << e.pack.ToText() << "\n";
  body << "counts " << e.added << " " << e.replaced << " " << e.loose << "\n";
  char pid[32];
  // Lower-case hex, the only letters ParseNumber accepts for base 16.
  std::snprintf(pid, sizeof pid, "%lx", e.process);
  body << "process " << pid << "\n";
  body << "restore " << e.restore.ToText() << "\n";
  for (const HistoryFile& f : e.files) {
    // "pending" means the file existed but its hash is not known yet, "absent" that there was no
    // file; an id is written otherwise.
    body << "file " << KindName(f.kind) << " " << KeepName(f.keep) << " "
         << (f.beforePending ? std::string("pending") : f.before ? f.before->ToText() : std::string("absent"))
         << " " << Escape(f.relative) << "\n";
  }
  // "wrote" lines in the order of the writes, which the journal does not
  // otherwise keep: each file's list is in order, and that is all a restore needs.
  for (size_t k = 0; k < e.files.size(); ++k) {
    for (const ContentId& w : e.files[k].written) body << "wrote " << k << " " << w.ToText() << "\n";
  }
  std::string text = body.str();
  // The check covers each byte before it, so a journal cut short or edited by hand is noticed
  // before any of its lines is believed.
  text += "check " + CheckOf(text) + "\n";
  return text;
}

// Raises HistoryError for anything FormatJournal would not have written, and returns an entry only
// when every line has been accounted for.
HistoryEntry ParseJournal(const std::string& text, const std::string& name) {
  auto bad = [&](const std::string& why) { return HistoryError(name, why); };
  // Searches from the end because the check is the last line. The comparison below takes the rest
  // of the text whole, so nothing may follow that line.
  const size_t checkAt = text.rfind("check ");
  if (checkAt == std::string::npos || (checkAt > 0 && text[checkAt - 1] != '\n'))
    throw bad("the journal is cut off (no check line)");
  const std::string body = text.substr(0, checkAt);
  if (text.substr(checkAt) != "check " + CheckOf(body) + "\n")
    throw bad("the journal's check does not match its contents (damaged or edited)");
  std::vector<std::string> lines;
  for (size_t start = 0; start < body.size();) {
    // A body that is not empty ends in a newline, by the test above, so find succeeds each time.
    // Without that, end would be npos, end + 1 would wrap to 0 and the loop would start over.
    const size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  HistoryEntry e;
  size_t i = 0;
  // Takes the next line if it has the given key and exactly `words` values. The key stays at index
  // 0, so the first value is at 1.
  auto take = [&](const char* key, size_t words) {
    if (i >= lines.size()) throw bad(std::string("the journal has no ") + key + " line");
    std::vector<std::string> w = Words(lines[i]);
    if (w.size() != words + 1 || w[0] != key) throw bad("line " + std::to_string(i + 1) + " of the journal is not a " + key + " line");
    ++i;
    return w;
  };
  // take has already moved i on, so i is now the number, counted from 1, of the line the id came
  // from.
  auto id = [&](const std::string& t) {
    auto v = ContentId::FromText(t);
    if (!v) throw bad("line " + std::to_string(i) + " of the journal has a bad length:hash");
    return *v;
  };
  if (lines.empty() || lines[0] != kJournalMagic) throw bad("not a zorbin history journal (first line)");
  ++i;
  std::string state = take("state", 1)[1];
  if (state == "begun") e.state = HistoryState::kBegun;
  else if (state == "done") e.state = HistoryState::kDone;
  else if (state == "undoing") e.state = HistoryState::kUndoing;
  else throw bad("unknown state \"" + state + "\"");
  e.time = take("time", 1)[1];
  auto packName = Unescape(take("pack", 1)[1]);
  if (!packName) throw bad("bad pack name");
  e.packName = *packName;
  e.pack = id(take("pack-id", 1)[1]);
  auto counts = take("counts", 3);
  uint64_t c[3];
  for (int k = 0; k < 3; ++k) {
    // The limit of 2^30 fits an int, so the casts below lose nothing.
    if (!ParseNumber(counts[static_cast<size_t>(k) + 1], 1u << 30, c[k])) throw bad("bad counts");
  }
  e.added = static_cast<int>(c[0]);
  e.replaced = static_cast<int>(c[1]);
  e.loose = static_cast<int>(c[2]);
  uint64_t pid;
  if (!ParseNumber(take("process", 1)[1], UINT32_MAX, pid, 16)) throw bad("bad process id");
  e.process = static_cast<unsigned long>(pid);
  e.restore = id(take("restore", 1)[1]);
  // The number of file lines is not stated in the journal: they end at the first line that is not
  // one, and the rest must be "wrote" lines.
  while (i < lines.size() && lines[i].starts_with("file ")) {
    auto w = take("file", 4);
    HistoryFile f;
    if (w[1] == "archive") f.kind = PlannedFileKind::kArchive;
    else if (w[1] == "index") f.kind = PlannedFileKind::kHeaderIndex;
    else if (w[1] == "loose") f.kind = PlannedFileKind::kLooseFile;
    else if (w[1] == "table") f.kind = PlannedFileKind::kFileTable;
    else throw bad("unknown file kind \"" + w[1] + "\"");
    if (w[2] == "nothing") f.keep = HistoryKeep::kNothing;
    else if (w[2] == "whole") f.keep = HistoryKeep::kWhole;
    else if (w[2] == "pieces") f.keep = HistoryKeep::kPieces;
    else throw bad("unknown keep \"" + w[2] + "\"");
    if (w[3] == "pending") f.beforePending = true;
    else if (w[3] != "absent") f.before = id(w[3]);
    auto relative = Unescape(w[4]);
    if (!relative || relative->empty()) throw bad("bad file path");
    f.relative = *relative;
    // "nothing" with a state before: an archive that does not open, which the
    // install never writes.
    if ((f.keep != HistoryKeep::kNothing && !f.before && !f.beforePending) ||
        (f.beforePending && f.keep != HistoryKeep::kPieces) ||
        (f.keep == HistoryKeep::kPieces && f.kind != PlannedFileKind::kArchive))
      throw bad("file \"" + f.relative + "\" keeps what it cannot");
    e.files.push_back(std::move(f));
  }
  while (i < lines.size()) {
    auto w = take("wrote", 2);
    uint64_t k;
    // With three files the index may be 0 to 2. An empty list needs its own test, because index 0
    // would pass the limit of 0.
    if (!ParseNumber(w[1], e.files.size() == 0 ? 0 : e.files.size() - 1, k) || e.files.empty())
      throw bad("a wrote line names no file");
    // Appended in the order of the lines, so back() is the last write of the file, the one the
    // strict check compares with.
    e.files[static_cast<size_t>(k)].written.push_back(id(w[2]));
  }
  for (const HistoryFile& f : e.files) {
    if (f.beforePending && (!f.written.empty() || e.state != HistoryState::kBegun))
      throw bad("file \"" + f.relative + "\" was written but its state before is not known");
  }
  return e;
}

// Returns the entries from oldest to newest. A journal that cannot be read or parsed does not
// raise: it comes back as an entry with `damage` set, so the caller decides whether that matters.
// A missing folder is simply an empty history.
std::vector<FoundEntry> ReadHistory(const std::string& gameFolder) {
  std::vector<FoundEntry> found;
  const std::string folder = gameFolder + kHistoryFolderName;
  if (!FolderExists(folder)) return found;
  std::error_code ec;
  std::filesystem::directory_iterator it(HostPath(folder), ec), end;
  if (ec) throw HistoryError(folder, "cannot be listed: " + ec.message());
  // A directory is listed in no particular order; the set puts the numbers in rising order, which
  // makes the last entry the newest.
  std::set<int> numbers;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    uint64_t n;
    if (dot == std::string::npos || !ParseNumber(name.substr(0, dot), 999999, n)) continue;
    const std::string ext = name.substr(dot);
    if (ext == kJournalExtension) numbers.insert(static_cast<int>(n));
  }
  for (int n : numbers) {
    FoundEntry f;
    f.number = n;
    f.journalPath = EntryStem(gameFolder, n) + kJournalExtension;
    f.restorePath = EntryStem(gameFolder, n) + kRestoreExtension;
    try {
      f.entry = ParseJournal(ReadWholeFile(f.journalPath), EntryName(n));
      // The parsed entry is kept although it is damaged, so its details can still be shown.
      if (!PathExists(f.restorePath)) f.damage = "its restore data " + f.restorePath + " is missing";
    } catch (const Error& e) {
      f.damage = e.cause();
    }
    found.push_back(std::move(f));
  }
  return found;
}

// What a run cut off before its journal existed leaves in the history folder:
// temp files and restore data without a journal. Only one zorbin works on a
// game at a time, so none of it belongs to a live run.
static void RemoveHistoryLeftovers(const std::string& gameFolder, const std::vector<FoundEntry>& history) {
  const std::string folder = gameFolder + kHistoryFolderName;
  if (!FolderExists(folder)) return;
  // Damaged journals count as journals here, so the restore data of an entry that cannot be read
  // is not deleted as an orphan.
  std::set<int> journals;
  for (const FoundEntry& f : history) journals.insert(f.number);
  std::error_code ec;
  std::filesystem::directory_iterator it(HostPath(folder), ec), end;
  std::vector<std::string> doomed;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    uint64_t n;
    const size_t dot = name.find('.');
    const bool orphan = dot != std::string::npos && name.substr(dot) == kRestoreExtension &&
                        ParseNumber(name.substr(0, dot), 999999, n) && !journals.contains(static_cast<int>(n));
    if (IsTempFileName(name) || orphan) doomed.push_back(it->path().string());
  }
  for (const std::string& d : doomed) RemoveFileDurably(d);
}

std::optional<std::string> FinishInterrupted(const std::string& gameFolder) {
  // An undo of an older install cut off is finished (or cleared) first: the
  // entries it rewrites are only sound once it is.
  const std::optional<std::string> undone = FinishInterruptedUndo(gameFolder);
  std::vector<FoundEntry> history = ReadHistory(gameFolder);
  RemoveHistoryLeftovers(gameFolder, history);
  std::string note = undone.value_or("");
  // Goes from newest to oldest, since the later install saw the files as the earlier one left them
  // and must be taken back first. A sound finished entry ends the walk, and nothing older is
  // touched.
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->entry && it->entry->state == HistoryState::kDone && it->damage.empty()) break;
    if (it->entry && it->damage.empty()) {
      Finish(gameFolder, *it);
      if (!note.empty()) note += "; ";
      note += it->entry->state == HistoryState::kBegun
                  ? "rolled back the interrupted install of " + Describe(*it->entry)
                  : "finished the interrupted undo of " + Describe(*it->entry);
      continue;
    }
    // A damaged newest entry may be a journal cut off while it was begun, which
    // is exactly the case not to guess about.
    if (it == history.rbegin()) RequireSound(*it);
    // Damage behind the newest entry ends the walk without an error; WhyNotUndoable reports it for
    // that entry.
    break;
  }
  if (note.empty()) return std::nullopt;
  return note + " (" + std::string(kHistoryFolderName) + ")";
}

// Returns an empty text when the entry can be undone. Damage is tested first because the entry may
// be unset then. The last test is the undo's own strict check: it writes nothing, but reads and
// hashes the restore data and the files.
std::string WhyNotUndoable(const std::string& gameFolder, const FoundEntry& found, bool newest) {
  if (!found.damage.empty()) return "damaged: " + found.damage;
  if (!newest) return "undo the later installs first";
  if (found.entry->state != HistoryState::kDone) return "not finished";
  try {
    Restorer r(gameFolder, found);
    r.Check(true);
  } catch (const Error& e) {
    return e.cause();
  }
  return "";
}

std::string UndoNewest(const std::string& gameFolder, UndoProgress* progress) {
  std::vector<FoundEntry> history = ReadHistory(gameFolder);
  if (history.empty())
    throw HistoryError(gameFolder + kHistoryFolderName, "holds no install to undo");
  FoundEntry& found = history.back();
  RequireSound(found);
  if (found.entry->state != HistoryState::kDone)
    throw HistoryError(EntryName(found.number), "the entry is not finished");
  if (progress) progress->Begin(2 * static_cast<int>(found.entry->files.size()));
  Restorer restorer(gameFolder, found, progress);
  // Must pass before the journal changes, so that an undo that cannot work leaves both the files
  // and the entry as they are.
  restorer.Check(true);
  // Ctrl-C before the first file changes stops the undo with nothing done;
  // once the journal says "undoing", the undo is completed (an undo cannot
  // itself be rolled back: the install's new bytes are not kept).
  if (StopsAnswered()) throw StopError(found.journalPath);
  // A copy, because the restorer refers to the entry in `found`.
  HistoryEntry undoing = *found.entry;
  undoing.state = HistoryState::kUndoing;
  // Comes before the first file changes: if the undo is cut off, FinishInterrupted finds "undoing"
  // and completes it with the looser check, which accepts files already put back.
  WriteJournal(found.journalPath, undoing);
  DeferStops deferred;
  restorer.Restore();
  RemoveEntry(found);
  return "undid the install of " + Describe(*found.entry) + " made " + found.entry->time;
}

// An upper estimate: the largest single temp file, the files kept whole, the pack's size once more
// for the history, and the margin. A 500 MB archive, a 2 MB index and a 30 MB pack need 530 + 2 +
// 30 MB and the margin. Counting only the largest temp file supposes that one exists at a time.
uint64_t SpaceNeeded(const InstallPlan& plan, const BigArchive& pack) {
  uint64_t packBytes = 0, largest = 0, kept = 0;
  for (const auto& r : pack.records) packBytes += static_cast<uint64_t>(r->size);
  for (const PlannedFile& f : plan.files) {
    std::error_code ec;
    const uint64_t now = f.existsNow ? std::filesystem::file_size(HostPath(f.path), ec) : 0;
    // On an error file_size returns the largest possible number, which would wrap the sums below;
    // such a file counts as 0.
    const uint64_t size = ec ? 0 : now;
    // An archive grows by at most the pack; the others are kept whole.
    if (f.kind == PlannedFileKind::kArchive) {
      largest = std::max(largest, size + packBytes);
    } else {
      kept += size;
      largest = std::max(largest, std::max(size, packBytes));
    }
  }
  return largest + kept + packBytes + kSpaceMargin;
}

// Returns nullopt also when the free space is not known, so an install is not stopped for that.
// The megabytes are decimal: 1500000 bytes read "1.5 MB".
std::optional<std::string> SpaceShortfall(const InstallPlan& plan, const BigArchive& pack) {
  const uint64_t needed = SpaceNeeded(plan, pack);
  const std::optional<uint64_t> free = FreeBytes(plan.gameFolder);
  if (!free || *free >= needed) return std::nullopt;
  auto megabytes = [](uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return std::string(text);
  };
  return "it needs " + megabytes(needed) + " (temp files and the install history), " + megabytes(*free) +
         " are free";
}

// ---------------------------------------------------------------------------

// The hash of an archive as it was, taken from the bytes an install reads of it
// anyway: the pieces the restore data keeps (read when the install began) and
// the unchanged entries that the first rewrite copies, fed in file order. When
// the copies do not come in file order (an archive whose data areas overlap or
// run against its directory), the old file is read once more instead.
class PendingBefore {
 public:
  struct Range {
    uint64_t at;      // in the old file
    uint64_t length;
    size_t kept;      // where its bytes start in `kept`
  };
  // The ranges must come in rising order of `at`, because Advance walks them once and does not go
  // back.
  PendingBefore(std::string path, uint64_t oldLength, std::vector<Range> ranges, std::vector<uint8_t> kept)
      : path_(std::move(path)), oldLength_(oldLength), ranges_(std::move(ranges)), kept_(std::move(kept)) {}

  void Copied(const SourceFile& from, uint64_t offset, const uint8_t* bytes, size_t count) {
    if (failed_ || !IsTheArchive(from)) return;
    Advance();
    if (offset + count <= at_) return;  // bytes already fed (an entry also kept as a piece)
    // The hasher takes bytes in file order only, so a gap cannot be filled in later. From here on
    // the copies are ignored and Finish reads the old file.
    if (offset > at_) {
      failed_ = true;
      return;
    }
    // With 100 bytes fed, a copy of 50 bytes from offset 80 skips 20, feeds 30 and moves the
    // position to 130.
    const size_t skip = static_cast<size_t>(at_ - offset);
    hasher_.Update(bytes + skip, count - skip);
    at_ = offset + count;
    // The copy may have reached the next kept piece; feeding that now lets the following copy join
    // on without a gap.
    Advance();
  }

  // The archive as it was; the old file must still be in place.
  ContentId Finish() {
    // Feeds pieces still due, which matters when no entry was copied at all. The running hash
    // counts only if it reached exactly the old length.
    Advance();
    if (!failed_ && at_ == oldLength_) return hasher_.Finish();
    return IdOfFile(path_);
  }

 private:
  // Whether `from` is the old archive itself (and not the pack, say); decided
  // once per source object.
  bool IsTheArchive(const SourceFile& from) {
    if (&from == lastSource_) return lastWasArchive_;
    lastSource_ = &from;
    lastWasArchive_ = FileKey(from.path()) == FileKey(path_) && from.size() == oldLength_;
    return lastWasArchive_;
  }
  // Feeds the kept pieces that start at (or reach past) the position reached.
  void Advance() {
    while (next_ < ranges_.size() && ranges_[next_].at <= at_) {
      const Range& r = ranges_[next_++];
      if (r.at + r.length <= at_) continue;
      const uint64_t skip = at_ - r.at;
      hasher_.Update(kept_.data() + r.kept + skip, static_cast<size_t>(r.length - skip));
      at_ = r.at + r.length;
    }
  }

  std::string path_;
  uint64_t oldLength_;
  std::vector<Range> ranges_;
  std::vector<uint8_t> kept_;
  size_t next_ = 0;
  // Bytes of the old file hashed so far: everything before this position has been fed once and in
  // order.
  uint64_t at_ = 0;
  bool failed_ = false;
  ContentHasher hasher_;
  const SourceFile* lastSource_ = nullptr;
  bool lastWasArchive_ = false;
};

// Follows each atomic write from opening to replacement. Watch hands the file a Forward, which
// hashes its bytes, passes copied ones to the file's PendingBefore and, just before the
// replacement, has Recorded save the journal.
class InstallTransaction::Impl : public AtomicWriteWatcher {
 public:
  // A reference, so the plan must outlive the transaction.
  const InstallPlan& plan;
  std::string gameFolder;
  FoundEntry found;
  HistoryEntry entry;
  // Gives the index of a planned file, the same in plan.files and entry.files because Begin fills
  // both in one order.
  std::map<std::string, size_t> fileByKey;
  // Ends in '/', so that a neighbouring folder whose name merely starts the same is not taken for
  // the history.
  std::string historyKey;
  // One element per file opened for writing, with its index in the plan; a file written twice has
  // two, and each adds its own "wrote" line.
  std::deque<std::pair<size_t, HashingObserver>> observers;
  std::map<size_t, PendingBefore> pending;  // by file
  // True while the journal itself is written, since that write passes through the same watcher and
  // must not be refused or recorded.
  bool inJournal = false;
  bool watching = false;

  explicit Impl(const InstallPlan& p) : plan(p), gameFolder(p.gameFolder) {}
  // Takes the watcher back so that no later write reaches a destroyed object.
  ~Impl() override { StopWatching(); }

  void StartWatching() {
    SetAtomicWriteWatcher(this);
    watching = true;
  }
  // Clears the watcher only if this object set it, so it can be called more than once.
  void StopWatching() {
    if (watching) SetAtomicWriteWatcher(nullptr);
    watching = false;
  }

  class FileObserver;

  // Refuses a target before it is replaced when it is not in the plan or when nothing was kept to
  // restore it from; raising here stops that write.
  AtomicWriteObserver* Watch(const std::string& target) override {
    if (inJournal) return nullptr;
    auto it = fileByKey.find(FileKey(target));
    if (it == fileByKey.end())
      throw HistoryError(target, "is not among the files the install planned to write");
    const HistoryFile& f = entry.files[it->second];
    if (f.before && f.keep == HistoryKeep::kNothing)
      throw HistoryError(target, "cannot be written: the install keeps nothing to restore it with");
    observers.emplace_back(std::piecewise_construct, std::forward_as_tuple(it->second), std::forward_as_tuple());
    return &observed_.emplace_back(this, observers.size() - 1);
  }

  // Runs between the finished temp file and its renaming. An error from Save passes up through
  // BeforeReplace and keeps the file from being replaced. The hash then stays in the entry in
  // memory, which does not disturb a roll-back, as that accepts the old state too.
  void Recorded(size_t slot) {
    auto& [k, observer] = observers[slot];
    HistoryFile& f = entry.files[k];
    if (f.beforePending) {
      auto p = pending.find(k);
      // The old archive is still in place at this moment, which Finish needs if it has to read it
      // again. The old id and the first "wrote" line reach the disk in one save.
      f.before = p->second.Finish();
      f.beforePending = false;
      pending.erase(p);
    }
    f.written.push_back(observer.id());
    Save();
  }

  void Copied(size_t slot, const SourceFile& from, uint64_t offset, const uint8_t* bytes, size_t n) {
    auto p = pending.find(observers[slot].first);
    if (p != pending.end()) p->second.Copied(from, offset, bytes, n);
  }

  // The flag is reset on failure as well; otherwise later writes to the game's files would go
  // unwatched.
  void Save() {
    inJournal = true;
    try {
      WriteJournal(found.journalPath, entry);
    } catch (...) {
      inJournal = false;
      throw;
    }
    inJournal = false;
  }

  struct Forward : AtomicWriteObserver {
    Impl* impl;
    size_t slot;
    Forward(Impl* i, size_t s) : impl(i), slot(s) {}
    void Bytes(const uint8_t* b, size_t n) override { impl->observers[slot].second.Bytes(b, n); }
    void Copied(const SourceFile& from, uint64_t offset, const uint8_t* b, size_t n) override {
      impl->Copied(slot, from, offset, b, n);
    }
    // The hash is finished first, because Recorded reads it through id().
    void BeforeReplace() override {
      impl->observers[slot].second.BeforeReplace();
      impl->Recorded(slot);
    }
  };
  // A deque because Watch hands out pointers to its elements, and adding at its end leaves those
  // where they are; a vector could move them.
  std::deque<Forward> observed_;
};

InstallTransaction::InstallTransaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstallTransaction::~InstallTransaction() = default;

// Collects what must be kept, saves it as the restore archive, writes the journal and only then
// starts watching. No file of the game changes here, so an error leaves the game as it was.
std::unique_ptr<InstallTransaction> InstallTransaction::Begin(const InstallPlan& plan,
                                                              const std::string& packPath) {
  auto impl = std::make_unique<Impl>(plan);
  const std::string& game = plan.gameFolder;
  const std::string historyFolder = game + kHistoryFolderName;
  impl->historyKey = FileKey(historyFolder) + "/";

  HistoryEntry& e = impl->entry;
  e.time = UtcNow();
  const size_t slash = packPath.find_last_of("/\\");
  e.packName = slash == std::string::npos ? packPath : packPath.substr(slash + 1);
  e.pack = IdOfFile(packPath);
  e.process = CurrentProcessId();
  for (const PlannedRecord& r : plan.records) {
    if (r.action == PlanAction::kAdd) ++e.added;
    if (r.action == PlanAction::kReplace) ++e.replaced;
    if (r.action == PlanAction::kLooseFile) ++e.loose;
  }

  // Which records write each file, and which original entries they replace.
  std::vector<std::set<PlanAction>> actions(plan.files.size());
  std::vector<std::set<int>> replaced(plan.files.size());
  for (const PlannedRecord& r : plan.records) {
    if (r.file < 0) continue;
    actions[static_cast<size_t>(r.file)].insert(r.action);
    if (r.action == PlanAction::kReplace && r.replacedPosition >= 0)
      replaced[static_cast<size_t>(r.file)].insert(r.replacedPosition);
  }

  std::unique_ptr<BigArchive> restore = BigArchive::Create("");
  auto add = [&](size_t k, const char* what, std::vector<uint8_t> bytes) {
    auto r = std::make_unique<BigRecord>();
    r->name = std::to_string(k) + "\\" + what;
    r->SetData(std::move(bytes));
    restore->AddRecord(std::move(r));
  };
  for (size_t k = 0; k < plan.files.size(); ++k) {
    const PlannedFile& pf = plan.files[k];
    HistoryFile f;
    f.kind = pf.kind;
    f.relative = pf.relative;
    const std::string key = FileKey(pf.path);
    if (key.starts_with(impl->historyKey))
      throw HistoryError(pf.path, "lies in the install history's folder, which an install may not write");
    impl->fileByKey.emplace(key, k);
    if (PathExists(pf.path)) {
      const std::shared_ptr<SourceFile> old = SourceFile::Open(pf.path);
      // Pieces will do only for an archive that opens and is rewritten entry by entry; one that a
      // loose file replaces has to be kept whole.
      const bool onlyArchive = pf.kind == PlannedFileKind::kArchive && pf.opens &&
                               !actions[k].contains(PlanAction::kLooseFile);
      if (onlyArchive) {
        f.keep = HistoryKeep::kPieces;
        std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept;
        {
          const std::unique_ptr<BigArchive> a = BigArchive::Open(pf.path);
          // The replaced positions were found during planning and mean nothing in an archive that
          // has since changed; a different count shows such a change.
          if (a->RecordCount() != pf.originalCount)
            throw HistoryError(pf.path, "changed while the install was being planned");
          for (int i = 0; i < a->RecordCount(); ++i) {
            const BigRecord& r = *a->RecordAt(i);
            // A replaced entry is left out, so the layout counts its bytes among those to save,
            // unless another kept entry covers them. Empty entries supply nothing.
            if (!replaced[k].contains(i) && r.size > 0)
              kept.emplace_back(static_cast<uint32_t>(i), static_cast<uint64_t>(r.offset),
                                static_cast<uint64_t>(r.size));
          }
        }
        const RestoreLayout layout = PlanLayout(old->size(), std::move(kept));
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.KeptBytes()));
        std::vector<PendingBefore::Range> ranges;
        uint64_t at = 0;
        size_t filled = 0;
        // Walks the old file along the layout and reads only the kept segments. In the example at
        // PlanLayout the ranges become {0, 20, 0}, {50, 10, 20} and {90, 10, 30}, already in the
        // rising order PendingBefore needs.
        for (const RestoreSegment& s : layout.segments) {
          if (!s.fromEntry) {
            if (old->ReadAt(at, bytes.data() + filled, static_cast<size_t>(s.length)) != s.length)
              throw FileError(pf.path, "cannot read: the file is shorter than it was");
            ranges.push_back({at, s.length, filled});
            filled += static_cast<size_t>(s.length);
          }
          at += s.length;
        }
        add(k, "layout", FormatLayout(layout));
        // Takes a copy of the bytes, so it has to come before the line that moves them into the
        // restore archive.
        impl->pending.emplace(std::piecewise_construct, std::forward_as_tuple(k),
                              std::forward_as_tuple(pf.path, old->size(), std::move(ranges), bytes));
        add(k, "bytes", std::move(bytes));
        // The old archive's hash is left open until its first rewrite, which spares reading the
        // whole archive here.
        f.beforePending = true;
      } else if (pf.kind != PlannedFileKind::kArchive || !actions[k].empty()) {
        // An archive that does not open is never written (the run stops when it
        // cannot open it); every other file is small or pack-sized.
        if (pf.kind == PlannedFileKind::kArchive && !pf.opens && !actions[k].contains(PlanAction::kLooseFile)) {
          f.keep = HistoryKeep::kNothing;
          f.before = IdOfFile(pf.path);
        } else {
          f.keep = HistoryKeep::kWhole;
          std::vector<uint8_t> bytes(static_cast<size_t>(old->size()));
          if (!bytes.empty() && old->ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
            throw FileError(pf.path, "cannot read: the file is shorter than it was");
          // Hashed from the same bytes that are saved, so the id and the copy cannot disagree.
          f.before = IdOfBytes(bytes.data(), bytes.size());
          add(k, "whole", std::move(bytes));
        }
      }
    }
    e.files.push_back(std::move(f));
  }
  CreateFolderDurably(historyFolder);
  int number = 1;
  // One above the highest number found, damaged entries included, and gaps are not filled: 1, 2
  // and 5 lead to 6, an empty history to 1. The newest entry thus has the highest number.
  for (const FoundEntry& f : ReadHistory(game)) number = std::max(number, f.number + 1);
  impl->found.number = number;
  impl->found.journalPath = EntryStem(game, number) + kJournalExtension;
  impl->found.restorePath = EntryStem(game, number) + kRestoreExtension;
  restore->path = impl->found.restorePath;
  {
    // Hash the restore data as it is written.
    struct One : AtomicWriteWatcher {
      HashingObserver observer;
      AtomicWriteObserver* Watch(const std::string&) override { return &observer; }
    } one;
    SetAtomicWriteWatcher(&one);
    const bool saved = restore->Save();
    // Cleared before the result is looked at, so that the errors raised below do not leave the
    // watcher pointing at a local object.
    SetAtomicWriteWatcher(nullptr);
    if (!saved) {
      const std::optional<Error>& failure = restore->LastFailure();
      if (failure) throw HistoryError(impl->found.restorePath, failure->cause(), failure->kind(), failure->code());
      throw HistoryError(impl->found.restorePath, restore->LastError());
    }
    // The journal records this hash, so the restore data has to be complete before the journal can
    // be written.
    e.restore = one.observer.id();
  }
  try {
    impl->Save();
  } catch (...) {
    // Without a journal the restore data is of no use. A failure to delete it is dropped so that
    // the caller gets the journal's error; the next run clears such leftovers.
    try {
      RemoveFileDurably(impl->found.restorePath);
    } catch (const Error&) {
    }
    throw;
  }
  // From here on an atomic write to a file outside the plan raises an error.
  impl->StartWatching();
  return std::unique_ptr<InstallTransaction>(new InstallTransaction(std::move(impl)));
}

// Until this save succeeds the journal on disk still says "begun", and FinishInterrupted would
// roll the install back.
void InstallTransaction::Commit() {
  impl_->StopWatching();
  impl_->entry.state = HistoryState::kDone;
  impl_->Save();
}

void InstallTransaction::RollBack() {
  // Watching must end first, or the restoring writes would be recorded as further writes of the
  // install.
  impl_->StopWatching();
  FoundEntry found = impl_->found;
  // The entry in memory is used, not the journal read again; it holds at least the hashes that
  // reached the disk.
  found.entry = impl_->entry;
  Finish(impl_->gameFolder, found);
}

}  // namespace zorbin
