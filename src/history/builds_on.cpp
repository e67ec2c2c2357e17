/*
 * Files and Archive take notes while a caller goes through the history; On and Refusal then answer
 * from those notes. Touches of whole files are stored as lists and judged pair by pair at each
 * question, while a replaced archive entry is settled at once, since adders_ knows which install
 * added each position. Installs are passed around as indexes into history_, which must outlive
 * this object; the printed number is looked up only for the text.
 */
#include "history/builds_on.h"

namespace zorbin::history {
namespace {

// An archive the install rewrote entry by entry (its restore data keeps pieces).
bool EntryByEntry(const HistoryFile& f) { return f.kind == PlannedFileKind::kArchive && f.keep == HistoryKeep::kPieces; }

// An index or a table: made anew from the archives by each install that writes it.
bool Derived(PlannedFileKind k) { return k == PlannedFileKind::kHeaderIndex || k == PlannedFileKind::kFileTable; }

// The largest size_t, which no index into files_ reaches, so one field tells both sorts of note
// apart.
constexpr size_t kReplacedAdded = static_cast<size_t>(-1);

}  // namespace

std::string BuildsOn::Words(size_t earlier, const Took& t) const {
  const std::string number = "#" + std::to_string(history_[earlier].number);
  if (t.wroteAgain != nullptr) return "wrote " + *t.wroteAgain + " again, which " + number + " wrote";
  return "replaced " + t.replaced + " in " + t.archive + ", which " + number + " added";
}

// Two piecewise rewrites of one archive give false here, as Archive judges those by entry. A
// piecewise rewrite followed by a whole one gives true, because EntryByEntry differs; a loose file
// written twice gives true through `whole`.
bool BuildsOn::WritesOver(const std::vector<Touch>& touches, size_t j, size_t i) const {
  const HistoryFile& a = history_[touches[j].entry].entry->files[touches[j].file];
  const HistoryFile& b = history_[touches[i].entry].entry->files[touches[i].file];
  if (Derived(b.kind)) return false;
  const bool whole = a.kind == PlannedFileKind::kLooseFile || (a.kind == PlannedFileKind::kArchive && !EntryByEntry(a));
  const bool sameKind = a.kind == b.kind && EntryByEntry(a) == EntryByEntry(b);
  return whole || !sameKind;
}

void BuildsOn::Files(const std::vector<Touch>& touches) {
  if (touches.size() < 2) return;
  noted_.push_back({files_.size(), 0, 0, {}});
  files_.push_back(touches);
}

void BuildsOn::Archive(const std::vector<Touch>& touches, size_t i, const ArchiveEdit& e, const std::string& relative) {
  std::map<size_t, size_t>& adder = adders_[HistoryFileKey(relative)];
  // The first touch starts a fresh record of positions, so the calls for one archive must come
  // with i rising from 0.
  if (i == 0) adder.clear();
  const size_t entry = touches[i].entry;
  // Looked up before this touch's own additions go in, so a hit names an earlier adder. With
  // countBefore 10 and countAfter 12, positions 10 and 11 become this entry's; a later replace of
  // 11 is noted against it and leaves the adder as it was.
  for (size_t k = 0; k < e.replaced.size(); ++k) {
    if (auto a = adder.find(e.replaced[k]); a != adder.end())
      noted_.push_back({kReplacedAdded, a->second, entry, {nullptr, e.ReplacedName(k), relative}});
  }
  for (size_t p = e.countBefore; p < e.countAfter; ++p) adder[p] = entry;
}

std::map<size_t, std::vector<BuildsOn::Took>> BuildsOn::TookFrom(size_t earlier) const {
  std::map<size_t, std::vector<Took>> took;
  for (const Noted& n : noted_) {
    if (n.file == kReplacedAdded) {
      if (n.earlier == earlier) took[n.later].push_back(n.took);
      continue;
    }
    const std::vector<Touch>& touches = files_[n.file];
    for (size_t i = 1; i < touches.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (touches[j].entry != earlier || !WritesOver(touches, j, i)) continue;
        const HistoryFile& b = history_[touches[i].entry].entry->files[touches[i].file];
        took[touches[i].entry].push_back({&b.relative, {}, {}});
      }
    }
  }
  return took;
}

std::vector<size_t> BuildsOn::On(size_t earlier) const {
  // Marked, then read off in order: the listing asks this of each of 200
  // installs, and 200 installs of one file make every later one an answer.
  std::vector<char> marked(history_.size(), 0);
  for (const Noted& n : noted_) {
    if (n.file == kReplacedAdded) {
      if (n.earlier == earlier) marked[n.later] = 1;
      continue;
    }
    const std::vector<Touch>& touches = files_[n.file];
    for (size_t j = 0; j + 1 < touches.size(); ++j) {
      if (touches[j].entry != earlier) continue;
      for (size_t i = j + 1; i < touches.size(); ++i) {
        // An install already marked needs no second judgement.
        if (!marked[touches[i].entry] && WritesOver(touches, j, i)) marked[touches[i].entry] = 1;
      }
    }
  }
  std::vector<size_t> later;
  for (size_t k = 0; k < marked.size(); ++k) {
    if (marked[k]) later.push_back(k);
  }
  return later;
}

std::string BuildsOn::Refusal(size_t earlier) const {
  // Keyed by history index, so the refusal lists the later installs in history order.
  const std::map<size_t, std::vector<Took>> from = TookFrom(earlier);
  if (from.empty()) return "";
  std::string text = "later installs build on it, so it cannot be taken back before them (nothing was changed):";
  for (const auto& [later, took] : from) {
    text += "\n  #" + std::to_string(history_[later].number) + " " + PackTitle(*history_[later].entry) + ": ";
    for (size_t k = 0; k < took.size(); ++k) text += (k == 0 ? "" : "; ") + Words(earlier, took[k]);
  }
  return text + "\nTake those back first (`undo` them, newest first), then this one.";
}

}  // namespace zorbin::history
