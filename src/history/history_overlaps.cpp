#include "history/history_overlaps.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

#include "history/builds_on.h"
#include "history/history_chain.h"
#include "plan/install_plan.h"
#include "pack/install_script.h"
#include "pack/load_pack.h"
#include "text/ascii_case.h"

namespace zorbin {
namespace {

// For one install: each entry or file it wrote, with the later installs that
// changed it again (indexes into the history).
// The names are the history's and the walks' own (Overlaps keeps them): 200
// installs of a pack of 120 entries are 24,000 of these.
struct Written {
  const std::string* archive = nullptr;  // nullptr for a loose file
  const std::string* name = nullptr;     // the entry, or the loose file's path
  bool added = false;
  // Every install that wrote it, in order (shared by all of them: a
  // position written by each of 200 installs is one list, not 200), and
  // this one's place in it: the later installs are the ones after.
  std::shared_ptr<std::vector<size_t>> writers;
  size_t place = 0;
  size_t LaterCount() const { return writers->size() - place - 1; }
  size_t Later(size_t k) const { return (*writers)[place + 1 + k]; }
  size_t LastWriter() const { return writers->back(); }
  const std::string& Archive() const {
    static const std::string none;
    return archive != nullptr ? *archive : none;
  }
};

// Every install's writes and who changed them again, and which installs build
// on which, from one walk of each file's versions (the listing must not cost
// a walk per install).
struct Overlaps {
  explicit Overlaps(const std::vector<FoundEntry>& history) : buildsOn(history) {}
  std::vector<std::vector<Written>> written;  // by entry
  history::BuildsOn buildsOn;
  std::deque<std::vector<std::optional<ArchiveEdit>>> edits;  // what `written` names
};

bool WholeArchive(const HistoryFile& f) { return f.kind == PlannedFileKind::kArchive && f.keep == HistoryKeep::kPieces; }

Overlaps Analyse(const std::string& game, const HostContext& host, const std::vector<FoundEntry>& history) {
  Overlaps o(history);
  o.written.resize(history.size());
  HistorySources sources(game, host, history);
  for (auto& [key, all] : TouchesByFile(history)) {
    // A damaged entry cuts the chain: only what came after it can be read back.
    std::vector<Touch> touches;
    for (const Touch& t : all) {
      if (!history[t.entry].damage.empty()) touches.clear();
      else touches.push_back(t);
    }
    if (touches.empty()) continue;
    auto file = [&](size_t i) -> const HistoryFile& { return history[touches[i].entry].entry->files[touches[i].file]; };
    o.buildsOn.Files(touches);
    const HistoryFile& first = file(0);
    if (first.kind == PlannedFileKind::kHeaderIndex || first.kind == PlannedFileKind::kFileTable) continue;
    if (!WholeArchive(first)) {
      auto writers = std::make_shared<std::vector<size_t>>();
      for (const Touch& t : touches) writers->push_back(t.entry);
      for (size_t j = 0; j < touches.size(); ++j)
        o.written[touches[j].entry].push_back({nullptr, &file(j).relative, !file(j).before.has_value(), writers, j});
      continue;
    }
    try {
      o.edits.push_back(EditsOf(sources, touches, game + first.relative));
    } catch (const Error&) {
      continue;  // `history N` and `undo N` say what is wrong with it
    }
    const std::vector<std::optional<ArchiveEdit>>& edits = o.edits.back();
    // Entries keep their positions through every install of the archive.
    std::map<size_t, std::shared_ptr<std::vector<size_t>>> writers;  // by position
    for (size_t i = 0; i < touches.size(); ++i) {
      if (!WholeArchive(file(i)) || !edits[i]) break;
      const ArchiveEdit& c = *edits[i];
      const size_t entry = touches[i].entry;
      o.buildsOn.Archive(touches, i, c, first.relative);
      auto wrote = [&](size_t p, const std::string& name, bool added) {
        std::shared_ptr<std::vector<size_t>>& w = writers[p];
        if (w == nullptr) w = std::make_shared<std::vector<size_t>>();
        w->push_back(entry);
        o.written[entry].push_back({&file(i).relative, &name, added, w, w->size() - 1});
      };
      for (size_t k = 0; k < c.replaced.size(); ++k) wrote(c.replaced[k], c.ReplacedName(k), false);
      for (size_t p = c.countBefore; p < c.countAfter; ++p) wrote(p, c.AddedName(p), true);
    }
  }
  return o;
}

std::string Install(const std::vector<FoundEntry>& history, size_t i) {
  return "#" + std::to_string(history[i].number) + " " + (history[i].entry ? PackTitle(*history[i].entry) : "?");
}

size_t IndexOf(const std::string& game, const std::vector<FoundEntry>& history, int number) {
  for (size_t i = 0; i < history.size(); ++i) {
    if (history[i].number == number) return i;
  }
  throw HistoryError(game + kHistoryFolderName, "holds no install #" + std::to_string(number));
}

}  // namespace

std::vector<std::string> DescribeInstall(const std::string& game, const HostContext& host,
                                         const std::vector<FoundEntry>& history, int number) {
  const size_t n = IndexOf(game, history, number);
  const FoundEntry& found = history[n];
  if (!found.damage.empty()) throw HistoryError(found.journalPath, "the history entry is damaged: " + found.damage);
  const HistoryEntry& e = *found.entry;
  std::vector<std::string> lines{"#" + std::to_string(number) + "  " + e.time + "  " + PackTitle(e) + " (" +
                                 e.pack.Short() + ")"};
  const Overlaps overlaps = Analyse(game, host, history);
  std::vector<Written> written = overlaps.written[n];
  // Archives first, each together, then the loose files.
  std::stable_sort(written.begin(), written.end(), [](const Written& a, const Written& b) {
    return std::make_pair(a.Archive().empty(), a.Archive()) < std::make_pair(b.Archive().empty(), b.Archive());
  });
  std::string archive = "\n";
  for (const Written& w : written) {
    if (w.Archive() != archive) {
      lines.push_back(w.Archive().empty() ? "  loose files:" : "  " + w.Archive() + ":");
      archive = w.Archive();
    }
    std::string line = "    " + std::string(w.added ? (w.Archive().empty() ? "created  " : "added    ")
                                                    : (w.Archive().empty() ? "replaced " : "replaced ")) +
                       *w.name;
    if (w.LaterCount() > 0) {
      line += "   changed again by";
      for (size_t i = 0; i < w.LaterCount(); ++i) line += (i == 0 ? " " : ", ") + Install(history, w.Later(i));
    }
    lines.push_back(line);
  }
  if (lines.size() == 1) lines.push_back("  wrote no archive entry and no loose file");
  return lines;
}

ListingNotes NotesForListing(const std::string& game, const HostContext& host,
                            const std::vector<FoundEntry>& history) {
  ListingNotes notes;
  const Overlaps overlaps = Analyse(game, host, history);
  // Why each install cannot be taken back alone for reasons of its own or of
  // an entry after it: the first damaged or unfinished entry from it on.
  std::string later;
  for (size_t n = history.size(); n-- > 0;) {
    if (!history[n].damage.empty())
      later = "the history entry " + EntryLabel(history[n]) + " after it " +
              (history[n].newer ? "was made by a newer zorbin" : "is damaged");
    else if (history[n].entry->state != HistoryState::kDone)
      later = "install " + EntryLabel(history[n]) + " after it was cut off: the next install or undo rolls it back, "
              "then ask again";
    if (n + 1 == history.size()) continue;
    std::string why = later;
    if (why.empty()) {
      const std::vector<size_t> on = overlaps.buildsOn.On(n);
      if (!on.empty()) why = "later installs build on it (take them back first):";
      for (size_t i : on) why += (why.back() == ':' ? " " : ", ") + Install(history, i);
    }
    notes.notAlone[history[n].number] = why;
  }
  for (size_t n = 0; n + 1 < history.size(); ++n) {
    if (!history[n].entry || !history[n].damage.empty()) continue;
    std::map<size_t, std::pair<int, int>> by;  // later install -> entries, loose files
    for (const Written& w : overlaps.written[n]) {
      if (w.LaterCount() == 0) continue;
      // The last to change it is the one the game shows.
      auto& counts = by[w.LastWriter()];
      (w.Archive().empty() ? counts.second : counts.first) += 1;
    }
    std::string text;
    for (const auto& [i, counts] : by) {
      std::string what;
      if (counts.first > 0) what = std::to_string(counts.first) + " of its entries";
      if (counts.second > 0)
        what += (what.empty() ? "" : " and ") + std::to_string(counts.second) + " of its loose files";
      // One verb for both: "2 of its entries and 1 of its loose files are".
      const bool one = counts.first + counts.second == 1;
      text += (text.empty() ? "" : "; ") + what + (one ? " is" : " are") + " overridden by " + Install(history, i);
    }
    if (!text.empty()) notes.overridden[history[n].number] = text;
  }
  return notes;
}

std::vector<std::string> PackOverrideNotes(const std::string& game, const HostContext& host,
                                           const std::string& packPath) {
  std::vector<std::string> notes;
  if (game.empty()) return notes;
  try {
    const LoadedPack loaded = LoadPack(packPath, host);
    if (!loaded.ok()) return notes;
    const std::unique_ptr<BigArchive>& pack = loaded.archive;
    const InstallRecordList& records = loaded.records;
    const InstallPlan plan = PlanInstall(*pack, records, game, host);
    const std::vector<FoundEntry> history = ReadHistory(game, host);
    const std::map<std::string, std::vector<Touch>> touches = TouchesByFile(history);
    HistorySources sources(game, host, history);

    // Per archive the pack changes: which install last wrote each position,
    // and the names it holds now.
    struct Archive {
      std::map<size_t, size_t> writer;
      std::set<std::string> names;  // folded
    };
    std::map<int, Archive> archives;
    auto archive = [&](int file) -> Archive& {
      auto it = archives.find(file);
      if (it != archives.end()) return it->second;
      Archive& a = archives[file];
      const PlannedFile& f = plan.files[static_cast<size_t>(file)];
      if (!f.opens) return a;
      const std::unique_ptr<BigArchive> now = BigArchive::Open(f.path, host);
      for (const auto& r : now->records) a.names.insert(FoldAsciiCase(r->name));
      auto t = touches.find(HistoryFileKey(f.relative));
      if (t == touches.end()) return a;
      const std::vector<std::optional<ArchiveEdit>> edits = EditsOf(sources, t->second, f.path);
      for (size_t i = 0; i < t->second.size(); ++i) {
        if (!edits[i]) continue;
        for (size_t p : edits[i]->replaced) a.writer[p] = t->second[i].entry;
        for (size_t p = edits[i]->countBefore; p < edits[i]->countAfter; ++p) a.writer[p] = t->second[i].entry;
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
        if (auto w = a.writer.find(static_cast<size_t>(r.replacedPosition)); w != a.writer.end())
          by[w->second].first += 1;
      } else if (r.action == PlanAction::kAdd) {
        Archive& a = archive(r.file);
        const std::string name = records[i]->FileName();
        if (!a.names.insert(FoldAsciiCase(name)).second)
          notes.push_back("record " + std::to_string(i) + " adds " + name + " to " +
                          plan.files[static_cast<size_t>(r.file)].relative +
                          ", which already holds an entry of that name: the game reads only the first one, so "
                          "the new one would not be seen (to change it, the record should replace)");
      } else if (r.action == PlanAction::kLooseFile) {
        const std::string key = HistoryFileKey(plan.files[static_cast<size_t>(r.file)].relative);
        auto t = touches.find(key);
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
    notes.insert(notes.begin(), overrides.begin(), overrides.end());
  } catch (const Error&) {
  }
  return notes;
}

}  // namespace zorbin
