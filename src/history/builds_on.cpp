#include "history/builds_on.h"

namespace zorbin::history {
namespace {

// An archive the install rewrote entry by entry (its restore data keeps pieces).
bool EntryByEntry(const HistoryFile& f) { return f.kind == PlannedFileKind::kArchive && f.keep == HistoryKeep::kPieces; }

// An index or a table: made anew from the archives by each install that writes it.
bool Derived(PlannedFileKind k) { return k == PlannedFileKind::kHeaderIndex || k == PlannedFileKind::kFileTable; }

}  // namespace

std::string BuildsOn::Words(size_t earlier, const Took& t) const {
  const std::string number = "#" + std::to_string(history_[earlier].number);
  if (t.wroteAgain != nullptr) return "wrote " + *t.wroteAgain + " again, which " + number + " wrote";
  return "replaced " + t.replaced + " in " + t.archive + ", which " + number + " added";
}

void BuildsOn::Files(const std::vector<Touch>& touches) {
  auto file = [&](size_t i) -> const HistoryFile& { return history_[touches[i].entry].entry->files[touches[i].file]; };
  for (size_t i = 1; i < touches.size(); ++i) {
    const HistoryFile& b = file(i);
    if (Derived(b.kind)) continue;
    for (size_t j = 0; j < i; ++j) {
      const HistoryFile& a = file(j);
      const bool whole = a.kind == PlannedFileKind::kLooseFile || (a.kind == PlannedFileKind::kArchive && !EntryByEntry(a));
      const bool sameKind = a.kind == b.kind && EntryByEntry(a) == EntryByEntry(b);
      if (whole || !sameKind) took_[touches[j].entry][touches[i].entry].push_back({&b.relative, {}, {}});
    }
  }
}

void BuildsOn::Archive(const std::vector<Touch>& touches, size_t i, const ArchiveEdit& e, const std::string& relative) {
  std::map<size_t, size_t>& adder = adders_[HistoryFileKey(relative)];
  if (i == 0) adder.clear();
  const size_t entry = touches[i].entry;
  for (size_t k = 0; k < e.replaced.size(); ++k) {
    if (auto a = adder.find(e.replaced[k]); a != adder.end())
      took_[a->second][entry].push_back({nullptr, e.ReplacedName(k), relative});
  }
  for (size_t p = e.countBefore; p < e.countAfter; ++p) adder[p] = entry;
}

std::vector<size_t> BuildsOn::On(size_t earlier) const {
  std::vector<size_t> later;
  if (auto it = took_.find(earlier); it != took_.end()) {
    for (const auto& [l, what] : it->second) later.push_back(l);
  }
  return later;
}

std::string BuildsOn::Refusal(size_t earlier) const {
  auto it = took_.find(earlier);
  if (it == took_.end()) return "";
  std::string text = "later installs build on it, so it cannot be taken back before them (nothing was changed):";
  for (const auto& [later, took] : it->second) {
    text += "\n  #" + std::to_string(history_[later].number) + " " + PackTitle(*history_[later].entry) + ": ";
    for (size_t k = 0; k < took.size(); ++k) text += (k == 0 ? "" : "; ") + Words(earlier, took[k]);
  }
  return text + "\nTake those back first (`undo` them, newest first), then this one.";
}

}  // namespace zorbin::history
