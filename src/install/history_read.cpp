// Reading the install history: its entries, in order, each parsed and judged.
#include <cstdio>
#include <filesystem>
#include <set>

#include "install/history_internal.h"
#include "install/printable.h"
#include "install/safe_path.h"
#include "platform/host_path.h"
#include "platform/resolved_path.h"
#include "platform/source_file.h"

namespace zorbin {

const char* const kHistoryFolderName = "zorbin-history";

namespace history {

std::string EntryStem(const std::string& gameFolder, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", number);
  const char separator = gameFolder.empty() ? '\\' : gameFolder.back();
  return gameFolder + kHistoryFolderName + separator + name;
}

// The number of an entry's file stem as zorbin names it ("0001", "1000000"),
// or -1: numbers of any length up to INT_MAX, ordered as numbers, one spelling
// each (so that the stem made from the number is the file found).
int EntryNumberOf(const std::string& stem) {
  uint64_t n;
  if (!ParseNumber(stem, INT32_MAX, n)) return -1;
  char name[32];
  std::snprintf(name, sizeof name, "%04d", static_cast<int>(n));
  return stem == name ? static_cast<int>(n) : -1;
}

std::string EntryName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d", number);
  return std::string(kHistoryFolderName) + "\\" + name;
}

std::string ReadWholeFile(const std::string& path) {
  const std::shared_ptr<SourceFile> f = SourceFile::Open(path);
  std::string text(static_cast<size_t>(f->size()), '\0');
  if (!text.empty() && f->ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), text.size()) != text.size())
    throw FileError(path, "cannot read: the file is shorter than it was");
  return text;
}

// A restore layout is a few bytes per segment; anything larger is not one.
constexpr size_t kLayoutLimit = 64u << 20;

std::string Describe(const HistoryEntry& e) {
  return Printable(e.packName) + " (" + e.pack.Short() + ")";
}

}  // namespace history

using namespace history;


// Why the entry's files may not be acted on, or "": a journal is text anyone
// can write (its check line only catches damage), so each path in it must pass
// the rule a pack's paths pass and lead inside the game folder and outside the
// history, wherever links and short names take it.
static std::string PathDamage(const std::string& gameFolder, const HistoryEntry& e) {
  const std::string game = ResolvedPath(gameFolder);
  const std::string history = ResolvedPath(gameFolder + kHistoryFolderName);
  for (const HistoryFile& f : e.files) {
    if (auto reason = UnsafeFilePathReason(f.relative))
      return "its file \"" + Printable(f.relative) + "\" may not be written: " + *reason;
    const std::string where = ResolvedPath(gameFolder + f.relative);
    if (!ResolvedInside(where, game) || where == game)
      return "its file \"" + Printable(f.relative) + "\" lies outside the game folder";
    if (ResolvedInside(where, history))
      return "its file \"" + Printable(f.relative) + "\" lies in the install history's folder";
  }
  return {};
}

std::vector<FoundEntry> ReadHistory(const std::string& gameFolder) {
  std::vector<FoundEntry> found;
  const std::string folder = gameFolder + kHistoryFolderName;
  if (!FolderExists(folder)) return found;
  std::error_code ec;
  std::filesystem::directory_iterator it(HostPath(folder), ec), end;
  if (ec) throw HistoryError(folder, "cannot be listed: " + ec.message());
  std::set<int> numbers;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.find('.');
    const int n = dot == std::string::npos ? -1 : EntryNumberOf(name.substr(0, dot));
    if (n >= 0 && name.substr(dot) == kJournalExtension) numbers.insert(n);
  }
  for (int n : numbers) {
    FoundEntry f;
    f.number = n;
    f.journalPath = EntryStem(gameFolder, n) + kJournalExtension;
    f.restorePath = EntryStem(gameFolder, n) + kRestoreExtension;
    try {
      f.entry = ParseJournal(ReadWholeFile(f.journalPath), EntryName(n));
      f.damage = PathDamage(gameFolder, *f.entry);
      if (f.damage.empty() && !PathExists(f.restorePath))
        f.damage = "its restore data " + f.restorePath + " is missing";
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
    if (it == history.rbegin())
      note += "the newest entry of the install history (" + EntryName(it->number) + ") is damaged: " +
              it->damage + "; an install or undo refuses to run until " + it->journalPath + " is removed";
    break;
  }
  if (note.empty()) return std::nullopt;
  return note + " (" + std::string(kHistoryFolderName) + ")";
}

}  // namespace zorbin
