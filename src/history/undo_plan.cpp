#include "history/undo_plan.h"

#include <filesystem>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "text/printable.h"

namespace zorbin::history {
namespace {

// The plan's first line is "zorbin-undo <format>"; it grows by the journal's
// rule (history.h): "+" lines are optional, a newer format is refused.
constexpr const char* kPlanMagic = "zorbin-undo";
constexpr int kPlanFormat = 1;
constexpr const char* kPlanName = "undo.plan";

std::string CheckOf(const std::string& body) {
  const std::string t = IdOfBytes(body.data(), body.size()).ToText();
  return t.substr(t.find(':') + 1);
}

std::string HistoryFolder(const std::string& game) {
  const char separator = game.empty() ? '\\' : game.back();
  return game + kHistoryFolderName + separator;
}

std::string IdText(const std::optional<ContentId>& id) { return id ? id->ToText() : "absent"; }

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t start = 0;;) {
    const size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) return words;
    start = space + 1;
  }
}

}  // namespace

std::string UndoPlanPath(const std::string& game) { return HistoryFolder(game) + kPlanName; }

std::string FormatPlan(const UndoPlan& p) {
  std::ostringstream body;
  body << kPlanMagic << " " << kPlanFormat << "\nstate " << (p.committed ? "committed" : "staging") << "\nentry " << p.entry << "\n";
  for (int l : p.later) body << "later " << l << "\n";
  for (const auto& [relative, id] : p.files)
    body << "file " << Escape(relative) << " " << (p.committed ? IdText(id) : std::string("pending")) << "\n";
  std::string text = body.str();
  return text + "check " + CheckOf(text) + "\n";
}

UndoPlan ParsePlan(const std::string& text, const std::string& path, PathJudge& judge) {
  auto bad = [&](const std::string& why) {
    return HistoryError(path, "the record of an undo is damaged: " + why + "; nothing was done (to go on without "
                              "it, remove " + path + ")");
  };
  CheckFormat(text, kPlanMagic, kPlanFormat, path);
  const size_t checkAt = text.rfind("check ");
  if (checkAt == std::string::npos || (checkAt > 0 && text[checkAt - 1] != '\n') ||
      text.substr(checkAt) != "check " + CheckOf(text.substr(0, checkAt)) + "\n")
    throw bad("its check does not match");
  std::istringstream in(text.substr(0, checkAt));
  std::string line;
  UndoPlan p;
  if (!std::getline(in, line) || line != std::string(kPlanMagic) + " " + std::to_string(kPlanFormat))
    throw bad("first line");
  // The next line that is not optional says the state.
  while (std::getline(in, line) && IsOptionalLine(line)) {
  }
  if (!in || (line != "state committed" && line != "state staging")) throw bad("state");
  p.committed = line == "state committed";
  auto number = [&](const std::string& t) {
    uint64_t n;
    if (!ParseNumber(t, kLastEntryNumber, n) || n == 0) throw bad("an entry number \"" + t + "\"");
    return static_cast<int>(n);
  };
  while (std::getline(in, line)) {
    if (IsOptionalLine(line)) continue;
    const std::vector<std::string> w = Words(line);
    if (w[0] == "entry" && w.size() == 2 && p.entry == 0) {
      p.entry = number(w[1]);
    } else if (w[0] == "later" && w.size() == 2) {
      p.later.push_back(number(w[1]));
    } else if (w[0] == "file" && w.size() == 3) {
      const auto relative = Unescape(w[1]);
      if (!relative || relative->empty()) throw bad("a file name");
      if (const std::string why = judge.Damage(*relative); !why.empty()) throw bad(why);
      std::optional<ContentId> id;
      if (w[2] != "absent" && w[2] != "pending") {
        id = ContentId::FromText(w[2]);
        if (!id) throw bad("a file state");
      }
      p.files.emplace_back(*relative, id);
    } else {
      throw bad("unknown line \"" + Printable(line) + "\"");
    }
  }
  if (p.entry <= 0) throw bad("no entry");
  for (int l : p.later) {
    if (l <= p.entry) throw bad("a later entry " + std::to_string(l) + " that is not later");
  }
  return p;
}

// The later entries an undo cut off staged, judged as the history's entries
// are before they take their place: each a sound journal whose paths lead
// inside the game, with the restore data it describes. Raises HistoryError
// naming the first that is not, with nothing moved.
void JudgeStaged(const std::string& game, const HostContext& host, const UndoPlan& plan, PathJudge& judge) {
  auto stem = [&](int number) { return EntryStem(game, number); };
  for (int l : plan.later) {
    const std::string journal = stem(l) + ".journal.new", restore = stem(l) + ".big.new";
    auto refuse = [&](const std::string& path, const std::string& why) {
      return HistoryError(path, "is not what the undo of install #" + std::to_string(plan.entry) + " staged: " + why +
                                    "; nothing was moved, and the undo cannot be finished");
    };
    if (!PathExists(journal, host)) {
      if (PathExists(restore, host)) throw refuse(restore, "its journal is missing");
      continue;  // both in place already
    }
    std::string why;
    try {
      const HistoryEntry e = ParseJournal(ReadWholeFile(journal, host), EntryName(l) + ".journal.new");
      why = judge.Damage(e);
      const std::string data = PathExists(restore, host) ? restore : stem(l) + ".big";
      if (why.empty() && !(IdOfFile(data, host) == e.restore))
        why = "its restore data " + data + " is not the one it describes";
    } catch (const Error& e) {
      why = e.cause();
    }
    if (!why.empty()) throw refuse(journal, why);
  }
}

// After every game file is in its state: the later entries take their new
// files, the entry taken back goes, then the plan.
void FinishHistory(const std::string& game, const HostContext& host, const UndoPlan& plan) {
  const std::string folder = HistoryFolder(game);
  auto stem = [&](int number) { return EntryStem(game, number); };
  // Whatever happens from here, the history read before is no longer it.
  HistoryChanged();
  // The restore data first: a journal whose restore data is not yet the new
  // one would not fit it. A .new file already gone was moved before.
  for (int l : plan.later) {
    for (const char* ext : {".big", ".journal"}) {
      if (PathExists(stem(l) + ext + ".new", host)) MoveFileDurably(stem(l) + ext + ".new", stem(l) + ext, host);
    }
  }
  RemoveFileDurably(stem(plan.entry) + ".journal", host);
  RemoveFileDurably(stem(plan.entry) + ".big", host);
  RemoveFileDurably(folder + kPlanName, host);
  HistoryChanged();
}

void RemoveStaged(const std::string& game, const HostContext& host) {
  std::error_code ec;
  std::vector<std::string> doomed;
  const std::string folder = HistoryFolder(game);
  for (std::filesystem::directory_iterator it(HostPath(folder, host), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".journal.new") || name.ends_with(".big.new")) doomed.push_back(folder + name);
  }
  for (const std::string& d : doomed) RemoveFileDurably(d, host);
}

bool UndoPlanCommitted(const std::string& game, const HostContext& host) {
  const std::string path = UndoPlanPath(game);
  if (!PathExists(path, host)) return false;
  try {
    PathJudge judge(game, host);
    return ParsePlan(ReadWholeFile(path, host), path, judge).committed;
  } catch (const Error&) {
    return false;
  }
}

void WritePlan(const std::string& game, const HostContext& host, const UndoPlan& plan) {
  const std::string text = FormatPlan(plan);
  WriteFileAtomically(HistoryFolder(game) + kPlanName, host, text.data(), text.size());
}

}  // namespace zorbin::history
