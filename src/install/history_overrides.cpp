/*
 * Works out which installs changed the same archive entries or loose files, and words the result
 * for the user. WrittenBy replays the versions of each file from one install onwards and records
 * who changed its writes again; DescribeInstall lists that in full, and OverrideLines sums it up
 * per install. PackOverrideNotes asks the same of a pack not yet installed, by setting its plan
 * against the history. Installs are handled as indexes into the history vector and turned into
 * their numbers only when text is made.
 */
#include "install/history_overrides.h"

#include <algorithm>
#include <set>

#include "install/history_chain.h"
#include "install/install_plan.h"
#include "install/install_script.h"
#include "platform/ascii_case.h"

namespace zorbin {
namespace {

// For one install: each entry or file it wrote, with the later installs that
// changed it again (indexes into the history).
struct Written {
  std::string archive;  // empty for a loose file
  std::string name;     // the entry, or the loose file's path
  // For a loose file, true when the journal holds no earlier content for it.
  bool added = false;
  // In history order, so back() is the install whose change came last.
  std::vector<size_t> laterBy;
};

// Lists what install n wrote, in journal order. An install whose journal gave no entry yields an
// empty list; a file version that cannot be found throws HistoryError.
std::vector<Written> WrittenBy(const std::string& game, const std::vector<FoundEntry>& history, size_t n) {
  std::vector<Written> out;
  if (!history[n].entry) return out;
  const std::map<std::string, std::vector<Touch>> touches = TouchesByFile(history);
  HistorySources sources(game, history);
  const HistoryEntry& e = *history[n].entry;
  for (size_t k = 0; k < e.files.size(); ++k) {
    const HistoryFile& f = e.files[k];
    // Files with no recorded write are left out, and so are header indexes and file tables, which
    // would otherwise be listed as loose files below.
    if (f.written.empty() || f.kind == PlannedFileKind::kHeaderIndex || f.kind == PlannedFileKind::kFileTable)
      continue;
    // Touches from install n onwards. The first is taken as install n's own, which is why the
    // loops over later installs start at 1.
    std::vector<Touch> from;
    for (const Touch& t : touches.at(HistoryFileKey(f.relative))) {
      if (t.entry >= n) from.push_back(t);
    }
    // Only an archive kept in pieces is compared entry by entry. One kept whole is reported like a
    // loose file, as a single item under its path.
    const bool archive = f.kind == PlannedFileKind::kArchive && f.keep == HistoryKeep::kPieces;
    if (!archive) {
      Written w{"", f.relative, !f.before.has_value(), {}};
      for (size_t i = 1; i < from.size(); ++i) w.laterBy.push_back(from[i].entry);
      out.push_back(std::move(w));
      continue;
    }
    // Entries keep their positions through every later install of the archive.
    const FileVersions v = TraceFile(sources, from);
    const std::string path = game + f.relative;
    if (!v.before[0] || !v.after[0]) throw HistoryError(path, "is missing from a version the history describes");
    const ArchiveChange mine = ChangeOf(*v.before[0], *v.after[0], path);
    // Lets a position changed by a later install be matched to the item install n wrote there.
    std::map<size_t, size_t> slot;  // position -> index in out
    for (size_t p : mine.replaced) {
      slot[p] = out.size();
      out.push_back({f.relative, mine.after[p].name, false, {}});
    }
    // New entries sit behind the old ones: with 10 entries before and 12 after, positions 10 and
    // 11 were added.
    for (size_t p = mine.countBefore; p < mine.after.size(); ++p) {
      slot[p] = out.size();
      out.push_back({f.relative, mine.after[p].name, true, {}});
    }
    for (size_t i = 1; i < from.size(); ++i) {
      if (!v.before[i] || !v.after[i]) throw HistoryError(path, "is missing from a version the history describes");
      // Entries a later install adds cannot override anything of install n, so only its replaced
      // positions are looked up. Those without a slot were not written by install n.
      for (size_t p : ChangeOf(*v.before[i], *v.after[i], path).replaced) {
        if (auto s = slot.find(p); s != slot.end()) out[s->second].laterBy.push_back(from[i].entry);
      }
    }
  }
  return out;
}

// The name is "?" when the journal could not be parsed, so a damaged install can still be
// mentioned.
std::string Install(const std::vector<FoundEntry>& history, size_t i) {
  return "#" + std::to_string(history[i].number) + " " + (history[i].entry ? history[i].entry->packName : "?");
}

// Converts the number the user sees into a vector index; the two differ as soon as numbering has
// gaps or does not start at 0.
size_t IndexOf(const std::string& game, const std::vector<FoundEntry>& history, int number) {
  for (size_t i = 0; i < history.size(); ++i) {
    if (history[i].number == number) return i;
  }
  throw HistoryError(game + kHistoryFolderName, "holds no install #" + std::to_string(number));
}

}  // namespace

std::vector<std::string> DescribeInstall(const std::string& game, const std::vector<FoundEntry>& history,
                                         int number) {
  const size_t n = IndexOf(game, history, number);
  const FoundEntry& found = history[n];
  // Must come before the entry is dereferenced, since a damaged install may have none.
  if (!found.damage.empty()) throw HistoryError(found.journalPath, "the history entry is damaged: " + found.damage);
  const HistoryEntry& e = *found.entry;
  std::vector<std::string> lines{"#" + std::to_string(number) + "  " + e.time + "  " + e.packName + " (" +
                                 e.pack.Short() + ")"};
  // A start value that differs from the empty archive name of loose files, so their heading is
  // printed even when they come first.
  std::string archive = "\n";
  for (const Written& w : WrittenBy(game, history, n)) {
    if (w.archive != archive) {
      lines.push_back(w.archive.empty() ? "  loose files:" : "  " + w.archive + ":");
      archive = w.archive;
    }
    std::string line = "    " + std::string(w.added ? (w.archive.empty() ? "created  " : "added    ")
                                                    : (w.archive.empty() ? "replaced " : "replaced ")) +
                       w.name;
    if (!w.laterBy.empty()) {
      line += "   changed again by";
      for (size_t i = 0; i < w.laterBy.size(); ++i) line += (i == 0 ? " " : ", ") + Install(history, w.laterBy[i]);
    }
    lines.push_back(line);
  }
  // Only the heading line is there, so nothing was listed.
  if (lines.size() == 1) lines.push_back("  wrote no archive entry and no loose file");
  return lines;
}

// Gives a line for each install that was partly or wholly overridden, keyed by install number;
// others get no key.
std::map<int, std::string> OverrideLines(const std::string& game, const std::vector<FoundEntry>& history) {
  std::map<int, std::string> lines;
  // The newest install has nothing after it to override it. Writing n + 1 also keeps an empty
  // history from wrapping below zero.
  for (size_t n = 0; n + 1 < history.size(); ++n) {
    if (!history[n].entry || !history[n].damage.empty()) continue;
    std::map<size_t, std::pair<int, int>> by;  // later install -> entries, loose files
    for (const Written& w : WrittenBy(game, history, n)) {
      if (w.laterBy.empty()) continue;
      // The last to change it is the one the game shows.
      auto& counts = by[w.laterBy.back()];
      (w.archive.empty() ? counts.second : counts.first) += 1;
    }
    // Counts of 2 entries and 1 loose file read "2 of its entries are and 1 of its loose files is
    // overridden by #3 name"; further installs follow after a semicolon.
    std::string text;
    for (const auto& [later, counts] : by) {
      std::string what;
      if (counts.first > 0)
        what = std::to_string(counts.first) + " of its entries " + (counts.first == 1 ? "is" : "are");
      if (counts.second > 0)
        what += (what.empty() ? "" : " and ") + std::to_string(counts.second) + " of its loose files " +
                (counts.second == 1 ? "is" : "are");
      text += (text.empty() ? "" : "; ") + what + " overridden by " + Install(history, later);
    }
    if (!text.empty()) lines[history[n].number] = text;
  }
  return lines;
}

// Gives advice only: an Error thrown on the way is swallowed and the notes gathered so far are
// returned.
std::vector<std::string> PackOverrideNotes(const std::string& game, const std::string& packPath) {
  std::vector<std::string> notes;
  if (game.empty()) return notes;
  try {
    const std::unique_ptr<BigArchive> pack = BigArchive::Open(packPath);
    const BigRecord* script = pack->RecordAt(pack->FindRecord("install.exec"));
    if (script == nullptr) return notes;
    InstallRecordList records;
    const std::vector<uint8_t> bytes = script->data.ReadAll(kInstallScriptLimit);
    ParseInstallScript(records, bytes.data(), bytes.size());
    const InstallPlan plan = PlanInstall(*pack, records, game);
    const std::vector<FoundEntry> history = ReadHistory(game);
    const std::map<std::string, std::vector<Touch>> touches = TouchesByFile(history);
    HistorySources sources(game, history);

    // Per archive the pack changes: which install last wrote each position,
    // and the names it holds now.
    struct Archive {
      std::map<size_t, size_t> writer;
      std::set<std::string> names;  // folded
    };
    std::map<int, Archive> archives;
    // Builds an archive's data on first use and caches it. The returned reference stays valid
    // while other archives are added, because std::map does not move its elements.
    auto archive = [&](int file) -> Archive& {
      auto it = archives.find(file);
      if (it != archives.end()) return it->second;
      Archive& a = archives[file];
      const PlannedFile& f = plan.files[static_cast<size_t>(file)];
      if (!f.opens) return a;
      const std::unique_ptr<BigArchive> now = BigArchive::Open(f.path);
      for (const auto& r : now->records) a.names.insert(FoldAsciiCase(r->name));
      auto t = touches.find(HistoryFileKey(f.relative));
      if (t == touches.end()) return a;
      const FileVersions v = TraceFile(sources, t->second);
      // Later touches overwrite earlier ones, leaving the last writer of each position. A touch
      // with a missing version is skipped here, where WrittenBy would throw.
      for (size_t i = 0; i < t->second.size(); ++i) {
        if (!v.before[i] || !v.after[i]) continue;
        const ArchiveChange c = ChangeOf(*v.before[i], *v.after[i], f.path);
        for (size_t p : c.replaced) a.writer[p] = t->second[i].entry;
        for (size_t p = c.countBefore; p < c.after.size(); ++p) a.writer[p] = t->second[i].entry;
      }
      return a;
    };
    std::map<size_t, std::pair<int, int>> by;  // install -> entries, loose files
    std::set<std::string> looseSeen;
    for (size_t i = 0; i < plan.records.size(); ++i) {
      const PlannedRecord& r = plan.records[i];
      if (!r.problems.empty() || r.file < 0) continue;
      if (r.action == PlanAction::kReplace && r.replacedPosition >= 0 &&
          r.replacedPosition < plan.files[static_cast<size_t>(r.file)].originalCount) {
        Archive& a = archive(r.file);
        // A position with no writer in the history overrides no install and is not counted.
        if (auto w = a.writer.find(static_cast<size_t>(r.replacedPosition)); w != a.writer.end())
          by[w->second].first += 1;
      } else if (r.action == PlanAction::kAdd) {
        Archive& a = archive(r.file);
        const std::string name = records[i]->FileName();
        // The insert also remembers the new name, so a second record adding the same name to this
        // archive is noted too.
        if (!a.names.insert(FoldAsciiCase(name)).second)
          notes.push_back("record " + std::to_string(i) + " adds " + name + " to " +
                          plan.files[static_cast<size_t>(r.file)].relative +
                          ", which already holds an entry of that name: the game reads only the first one, so "
                          "the new one would not be seen (to change it, the record should replace)");
      } else if (r.action == PlanAction::kLooseFile) {
        const std::string key = HistoryFileKey(r.relative);
        auto t = touches.find(key);
        // Several records may write one loose file; it counts once, against the last install that
        // touched it.
        if (t != touches.end() && looseSeen.insert(key).second) by[t->second.back().entry].second += 1;
      }
    }
    std::vector<std::string> overrides;
    for (const auto& [install, counts] : by) {
      std::string what;
      if (counts.first > 0) what = std::to_string(counts.first) + (counts.first == 1 ? " entry" : " entries");
      if (counts.second > 0)
        what += (what.empty() ? "" : " and ") + std::to_string(counts.second) +
                (counts.second == 1 ? " loose file" : " loose files");
      overrides.push_back("this pack would override " + what + " of install " + Install(history, install));
    }
    // Overrides go ahead of the duplicate-name notes. As they are inserted only here, an earlier
    // Error leaves just the latter.
    notes.insert(notes.begin(), overrides.begin(), overrides.end());
  } catch (const Error&) {
  }
  return notes;
}

}  // namespace zorbin
