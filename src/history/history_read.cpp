// Reading the install history: its entries, in order, each parsed and judged.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "plan/game_files.h"
#include "history/game_lock.h"
#include "history/history_internal.h"
#include "text/printable.h"
#include "text/ascii_case.h"
#include "text/code_page.h"
#include "platform/content_hash.h"
#include "platform/host_path.h"
#include "platform/source_file.h"

namespace zorbin {


namespace history {

std::string EntryStem(const std::string& gameFolder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", number);
  const char separator = gameFolder.empty() ? '\\' : gameFolder.back();
  return gameFolder + kHistoryFolderName + separator + name;
}

// The number of an entry's file stem as zorbin names it ("0001", "1000000"),
// or -1: numbers of any length, ordered as numbers, one spelling each (so that
// the stem made from the number is the file found). Past kLastEntryNumber
// they are all one, kBeyondLastNumber: never a number to count on from.
int EntryNumberOf(const std::string& stem) {
  if (stem.size() > 9 && stem[0] != '0' &&
      std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kBeyondLastNumber;
  uint64_t n;
  if (!ParseNumber(stem, kLastEntryNumber, n)) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "%04d", static_cast<int>(n));
  return stem == name ? static_cast<int>(n) : -1;
}

std::string EntryName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", number);
  return std::string(kHistoryFolderName) + "\\" + name;
}

std::string ReadWholeFile(const std::string& path, const HostContext& host) {
  const std::shared_ptr<SourceFile> f = SourceFile::Open(path, host);
  // A journal or plan is a few hundred bytes; anything much larger is not one.
  if (f->size() > (64u << 20)) throw FormatError(path, "is far too large for a file of the install history");
  std::string text(static_cast<size_t>(f->size()), '\0');
  if (!text.empty() && f->ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), text.size()) != text.size())
    throw FileError(path, "cannot read: the file is shorter than it was");
  return text;
}

// A restore layout is a few bytes per segment; anything larger is not one.
constexpr size_t kLayoutLimit = 64u << 20;

std::string Describe(const HistoryEntry& e) {
  return Printable(PackTitle(e)) + " (" + e.pack.Short() + ")";
}

}  // namespace history

std::string PackTitleOf(const std::string& packPath, const HostContext& host) {
  // The path's names, each with the separator before it and whether it is of
  // a host folder given verbatim (host text, not the code page's).
  struct Name {
    std::string text;
    char separator;
    bool hostText;
  };
  std::vector<Name> names;
  std::string current;
  char separator = '\\';
  bool hostText = false;
  auto end = [&](char next) {
    if (current == "..") {
      if (!names.empty() && names.back().text != "..") names.pop_back();
      else names.push_back({current, separator, hostText});
    } else if (!current.empty() && current != ".") {
      names.push_back({current, separator, hostText});
    }
    current.clear();
    if (next != '\0') separator = next;
  };
  for (char c : packPath) {
    if (c == kVerbatimHostMark) {
      end('\0');
      hostText = !hostText;
    } else if (c == '/' || c == '\\') {
      end(c);
    } else {
      current += c;
    }
  }
  end('\0');
  if (names.empty()) return packPath;
  auto narrow = [&](const Name& n) -> std::optional<std::string> {
    if (!n.hostText) return n.text;
    std::optional<GameText> game = CodePageFromUtf8(n.text, host.codePage != 0 ? host.codePage : kDefaultCodePage);
    if (!game) return std::nullopt;
    return game->bytes();
  };
  const std::optional<std::string> file = narrow(names.back());
  if (!file) return names.back().text;
  if (names.size() < 2 || !EqualIgnoringAsciiCase(*file, "files.data")) return *file;
  const Name& folderName = names[names.size() - 2];
  const std::optional<std::string> folder = narrow(folderName);
  // A drive ("C:") or ".." says nothing a player knows the pack by.
  if (!folder || folder->ends_with(':') || *folder == "..") return *file;
  return *folder + names.back().separator + *file;
}

std::string PackTitle(const HistoryEntry& entry) {
  return entry.packTitle.empty() ? entry.packName : entry.packTitle;
}

using namespace history;


// Why the entry's files may not be acted on, or "": a journal is text anyone
// can write (its check line only catches damage), so each path in it must pass
// the rule a pack's paths pass (GameFiles): the history acts on what the plan
// would have let an install write, and on nothing else. The undo's plan and
// the entries it stages are judged the same way.
namespace {

class Judge {
 public:
  Judge(const std::string& gameFolder, const HostContext& host)
      : gameFolder_(gameFolder), host_(host), files_(gameFolder, host) {}

  // Judges the entry's paths and makes each the file's identity, so that
  // everything that reads the history matches files by it alone.
  std::string Identify(HistoryEntry& e) {
    for (const HistoryFile& f : e.files) {
      if (std::string why = Damage(f.relative); !why.empty()) return why;
    }
    std::vector<size_t> index(e.files.size());
    for (size_t k = 0; k < e.files.size(); ++k) {
      HistoryFile& f = e.files[k];
      index[k] = *files_.IndexOf(f.relative);
      f.relative = files_.Identity(f.relative);
      for (size_t j = 0; j < k && f.sameAs < 0; ++j) {
        if (index[j] == index[k] && e.files[j].sameAs < 0) f.sameAs = static_cast<int>(j);
      }
      if (f.sameAs < 0) continue;
      HistoryFile& first = e.files[static_cast<size_t>(f.sameAs)];
      if (first.before.has_value() != f.before.has_value() || (f.before && !(*first.before == *f.before)) ||
          first.beforePending || f.beforePending)
        return "it lists \"" + Printable(f.relative) + "\" twice, and the two lines do not agree on what it was "
               "before";
      Merge(first, f);
    }
    return {};
  }

  // For an entry that is only judged (one an undo staged): its own copy is
  // identified, so that a file listed twice is judged as the history would.
  std::string Damage(const HistoryEntry& e) {
    HistoryEntry copy = e;
    return Identify(copy);
  }

  std::string Damage(const std::string& relative) {
    if (auto reason = files_.Refusal(relative))
      return "its file \"" + Printable(relative) + "\" may not be written: " + *reason;
    if (!files_.IndexOf(relative)) return "its file \"" + Printable(relative) + "\" names no file of the game folder";
    return {};
  }

 private:
  // One file listed under two spellings: every write goes to the first line.
  // The journal keeps each line's writes in order but not how the lines'
  // writes fell between each other; the file as it is now tells which came
  // last (the order of the lines, when it is neither).
  void Merge(HistoryFile& first, HistoryFile& second) {
    std::vector<ContentId> writes = first.written;
    writes.insert(writes.end(), second.written.begin(), second.written.end());
    if (!first.written.empty() && !second.written.empty() && !(first.written.back() == second.written.back())) {
      try {
        const std::string path = gameFolder_ + first.relative;
        if (PathExists(path, host_) && IdOfFile(path, host_) == first.written.back()) {
          writes = second.written;
          writes.insert(writes.end(), first.written.begin(), first.written.end());
        }
      } catch (const Error&) {
        // Unreadable now: whatever acts on it says so.
      }
    }
    first.written = std::move(writes);
    second.written.clear();
  }

  std::string gameFolder_;
  HostContext host_;
  GameFiles files_;
};

}  // namespace

struct history::PathJudge::Impl {
  Judge judge;
};
history::PathJudge::PathJudge(const std::string& gameFolder, const HostContext& host)
    : impl_(std::make_unique<Impl>(Impl{Judge(gameFolder, host)})) {}
history::PathJudge::~PathJudge() = default;
std::string history::PathJudge::Damage(const std::string& relative) { return impl_->judge.Damage(relative); }
std::string history::PathJudge::Damage(const HistoryEntry& entry) { return impl_->judge.Damage(entry); }

namespace {

// The last history read under a hold of the game's lock: no other process
// changes it meanwhile, and this one says when it does.
struct ReadOnce {
  std::string gameFolder;
  uint64_t hold = 0;
  std::vector<FoundEntry> entries;
};
ReadOnce& LastRead() {
  static ReadOnce last;
  return last;
}

std::vector<FoundEntry> ReadFromDisk(const std::string& gameFolder, const HostContext& host);

}  // namespace

void history::HistoryChanged() { LastRead().hold = 0; }

std::vector<FoundEntry> ReadHistory(const std::string& gameFolder, const HostContext& host) {
  const uint64_t hold = GameLock::HoldOf(gameFolder, host);
  ReadOnce& last = LastRead();
  if (hold != 0 && last.hold == hold && last.gameFolder == gameFolder) return last.entries;
  std::vector<FoundEntry> entries = ReadFromDisk(gameFolder, host);
  if (hold != 0) last = {gameFolder, hold, entries};
  return entries;
}

namespace {

// A journal is a few hundred bytes; anything much larger is not one.
constexpr std::uintmax_t kJournalLimit = 64u << 20;

// One open of the file, its size from that handle (a history of hundreds of
// entries reads hundreds of journals, and under Wine every open and every
// lookup of a path is a round trip through its server).
// `regular`: the listing found a file there (or a link to one), not a folder.
std::string ReadJournalText(const std::filesystem::path& file, const std::string& path, bool regular) {
  if (!regular) throw FileError(path, "cannot be read");
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) throw FileError(path, "cannot be read");
  const std::streamoff end = in.tellg();
  if (end < 0 || !in.seekg(0)) throw FileError(path, "cannot be read");
  const auto size = static_cast<std::uintmax_t>(end);
  if (size > kJournalLimit) throw FormatError(path, "is far too large for a journal");
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    throw FileError(path, "cannot read: the file is shorter than it was");
  return text;
}

std::vector<FoundEntry> ReadFromDisk(const std::string& gameFolder, const HostContext& host) {
  std::vector<FoundEntry> found;
  const std::string folder = gameFolder + kHistoryFolderName;
  if (!FolderExists(folder, host)) return found;
  std::error_code ec;
  std::filesystem::directory_iterator it(HostPath(folder, host), ec), end;
  if (ec) throw HistoryError(folder, "cannot be listed: " + ec.message());
  // The listing's own names are read (no lookup of each path again): a run
  // reads every journal, and a long history is hundreds of them.
  // By number; those beyond the last number (all one number) by their
  // digits, as numbers: shorter first.
  std::map<std::tuple<int, size_t, std::string>, std::pair<std::filesystem::path, bool>> journals;
  std::set<int> restores;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    const int n = dot == std::string::npos ? -1 : EntryNumberOf(name.substr(0, dot));
    if (n >= 0 && name.substr(dot) == kJournalExtension) {
      std::error_code typeError;
      const bool regular = it->is_regular_file(typeError);
      journals.emplace(std::make_tuple(n, dot, name.substr(0, dot)), std::make_pair(it->path(), regular && !typeError));
    }
    if (n >= 0 && name.substr(dot) == kRestoreExtension) restores.insert(n);
  }
  Judge judge(gameFolder, host);
  for (const auto& [key, journal] : journals) {
    const int n = std::get<0>(key);
    FoundEntry f;
    f.number = n;
    f.journalPath = EntryStem(gameFolder, n) + kJournalExtension;
    f.restorePath = EntryStem(gameFolder, n) + kRestoreExtension;
    if (n == kBeyondLastNumber) {
      const std::string stem = f.journalPath.substr(0, f.journalPath.size() - std::string(kJournalExtension).size() -
                                                           std::to_string(n).size());
      f.journalPath = stem + std::get<2>(key) + kJournalExtension;
      f.restorePath = stem + std::get<2>(key) + kRestoreExtension;
      f.damage = "its number is beyond " + std::to_string(kLastEntryNumber) +
                 ", the highest an entry can have, so no zorbin made it";
      found.push_back(std::move(f));
      continue;
    }
    try {
      f.entry = ParseJournal(ReadJournalText(journal.first, f.journalPath, journal.second), EntryName(n));
      f.damage = judge.Identify(*f.entry);
      if (f.damage.empty() && !restores.contains(n))
        f.damage = "its restore data " + f.restorePath + " is missing";
    } catch (const NewerFormatError& e) {
      f.damage = e.cause();
      f.newer = true;
    } catch (const Error& e) {
      f.damage = e.cause();
    }
    found.push_back(std::move(f));
  }
  return found;
}

}  // namespace

// What a run cut off before its journal existed leaves in the history folder:
// temp files and restore data without a journal. Only one zorbin works on a
// game at a time, so none of it belongs to a live run.
std::string EntryLabel(const FoundEntry& found) {
  if (found.number != kBeyondLastNumber) return "#" + std::to_string(found.number);
  const size_t slash = found.journalPath.find_last_of("\\/");
  const std::string name = found.journalPath.substr(slash + 1);
  return "#" + name.substr(0, name.find('.'));
}

std::string WhyUnusable(const FoundEntry& found) {
  if (found.damage.empty()) return {};
  if (found.newer) return "it was " + found.damage;
  return "the history entry is damaged: " + found.damage;
}

// "zorbin-history\0001", as messages name the entry's files.
static std::string HistoryName(const FoundEntry& found) {
  if (found.number != kBeyondLastNumber) return EntryName(found.number);
  return std::string(kHistoryFolderName) + "\\" + EntryLabel(found).substr(1);
}

std::optional<HistoryError> NewestEntryDamaged(const std::vector<FoundEntry>& history) {
  if (history.empty() || history.back().damage.empty()) return std::nullopt;
  const FoundEntry& found = history.back();
  if (found.newer) return HistoryError(HistoryName(found), WhyUnusable(found) + "; nothing was done");
  return HistoryError(HistoryName(found), WhyUnusable(found) + "; nothing was done (to go on without it, remove " +
                                              found.journalPath + ")");
}

std::optional<std::string> DescribeInterrupted(const std::vector<FoundEntry>& history) {
  std::string note;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->entry && it->entry->state == HistoryState::kDone && it->damage.empty()) break;
    if (it->entry && it->damage.empty()) {
      if (!note.empty()) note += "; ";
      note += it->entry->state == HistoryState::kBegun
                  ? "the install of " + Describe(*it->entry) +
                        " was cut off: the next install or undo first rolls it back"
                  : "the undo of " + Describe(*it->entry) +
                        " was cut off: the next install or undo first finishes it";
      continue;
    }
    if (it == history.rbegin() && it->newer)
      note += "the newest entry of the install history (" + HistoryName(*it) + ") was " + it->damage +
              "; an install or undo refuses to run here";
    else if (it == history.rbegin())
      note += "the newest entry of the install history (" + HistoryName(*it) + ") is damaged: " + it->damage +
              "; an install or undo refuses to run until " + it->journalPath + " is removed";
    break;
  }
  if (note.empty()) return std::nullopt;
  return note + " (" + std::string(kHistoryFolderName) + ")";
}

}  // namespace zorbin
