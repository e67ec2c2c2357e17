#include "history/builds_on.h"

namespace zorbin::history {
namespace {

// An archive the install rewrote entry by entry (its restore data keeps pieces).
bool EntryByEntry(const HistoryFile& f) { return f.kind == PlannedFileKind::kArchive && f.keep == HistoryKeep::kPieces; }

// An index or a table: made anew from the archives by each install that writes it.
bool Derived(PlannedFileKind k) { return k == PlannedFileKind::kHeaderIndex || k == PlannedFileKind::kFileTable; }

const std::map<size_t, std::string> kNone;

}  // namespace

void BuildsOn::Took(size_t earlier, size_t later, const std::string& what) {
  std::string& s = took_[earlier][later];
  s += (s.empty() ? "" : "; ") + what;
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
      if (whole || !sameKind)
        Took(touches[j].entry, touches[i].entry,
             "wrote " + b.relative + " again, which #" + std::to_string(history_[touches[j].entry].number) + " wrote");
    }
  }
}

void BuildsOn::Archive(const std::vector<Touch>& touches, size_t i, const ArchiveChange& c, const std::string& relative) {
  std::map<size_t, size_t>& adder = adders_[HistoryFileKey(relative)];
  if (i == 0) adder.clear();
  const size_t entry = touches[i].entry;
  for (size_t p : c.replaced) {
    if (auto a = adder.find(p); a != adder.end())
      Took(a->second, entry, "replaced " + (*c.after)[p].name + " in " + relative + ", which #" +
                                 std::to_string(history_[a->second].number) + " added");
  }
  for (size_t p = c.countBefore; p < c.after->size(); ++p) adder[p] = entry;
}

const std::map<size_t, std::string>& BuildsOn::On(size_t earlier) const {
  auto it = took_.find(earlier);
  return it == took_.end() ? kNone : it->second;
}

std::string BuildsOn::Refusal(size_t earlier) const {
  const std::map<size_t, std::string>& on = On(earlier);
  if (on.empty()) return "";
  std::string text = "later installs build on it, so it cannot be taken back before them (nothing was changed):";
  for (const auto& [later, what] : on)
    text += "\n  #" + std::to_string(history_[later].number) + " " + PackTitle(*history_[later].entry) + ": " + what;
  return text + "\nTake those back first (`undo` them, newest first), then this one.";
}

}  // namespace zorbin::history
