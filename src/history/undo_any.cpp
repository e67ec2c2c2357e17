#include "history/undo_any.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "fat/file_key.h"
#include "fat/file_table.h"
#include "fat/file_table_layout.h"
#include "history/game_lock.h"
#include "history/history_chain.h"
#include "history/history_internal.h"
#include "text/printable.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"

namespace zorbin {
namespace {

using history::Escape;
using history::Unescape;

// The plan's first line is "zorbin-undo <format>"; it grows by the journal's
// rule (history.h): "+" lines are optional, a newer format is refused.
constexpr const char* kPlanMagic = "zorbin-undo";
constexpr int kPlanFormat = 1;
constexpr const char* kPlanName = "undo.plan";
constexpr const char* kTableRelative = "data\\fifa.fat";

std::string CheckOf(const std::string& body) {
  const std::string t = IdOfBytes(body.data(), body.size()).ToText();
  return t.substr(t.find(':') + 1);
}

std::string HistoryFolder(const std::string& game) {
  const char separator = game.empty() ? '\\' : game.back();
  return game + kHistoryFolderName + separator;
}

std::optional<ContentId> IdNow(const std::string& path, const HostContext& host) {
  if (!PathExists(path, host)) return std::nullopt;
  return IdOfFile(path, host);
}

bool Same(const std::optional<ContentId>& a, const std::optional<ContentId>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::string IdText(const std::optional<ContentId>& id) { return id ? id->ToText() : "absent"; }

// The undo's own record (see undo_any.h).
struct UndoPlan {
  bool committed = false;
  int entry = 0;
  std::vector<int> later;
  std::vector<std::pair<std::string, std::optional<ContentId>>> files;  // relative, state after
};

std::string FormatPlan(const UndoPlan& p) {
  std::ostringstream body;
  body << kPlanMagic << " " << kPlanFormat << "\nstate " << (p.committed ? "committed" : "staging") << "\nentry " << p.entry << "\n";
  for (int l : p.later) body << "later " << l << "\n";
  for (const auto& [relative, id] : p.files)
    body << "file " << Escape(relative) << " " << (p.committed ? IdText(id) : std::string("pending")) << "\n";
  std::string text = body.str();
  return text + "check " + CheckOf(text) + "\n";
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (size_t start = 0;;) {
    const size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) return words;
    start = space + 1;
  }
}

// The plan as written, each field judged: a plan is text anyone can write.
// Its paths are judged by the journal's rule before anything is done for it
// (`judge`: the game's).
UndoPlan ParsePlan(const std::string& text, const std::string& path, history::PathJudge& judge) {
  auto bad = [&](const std::string& why) {
    return HistoryError(path, "the record of an undo is damaged: " + why + "; nothing was done (to go on without "
                              "it, remove " + path + ")");
  };
  history::CheckFormat(text, kPlanMagic, kPlanFormat, path);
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
  while (std::getline(in, line) && history::IsOptionalLine(line)) {
  }
  if (!in || (line != "state committed" && line != "state staging")) throw bad("state");
  p.committed = line == "state committed";
  auto number = [&](const std::string& t) {
    uint64_t n;
    if (!history::ParseNumber(t, kLastEntryNumber, n) || n == 0) throw bad("an entry number \"" + t + "\"");
    return static_cast<int>(n);
  };
  while (std::getline(in, line)) {
    if (history::IsOptionalLine(line)) continue;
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

// Temp files of AtomicFile beside `path` (any process: one zorbin works on a
// game at a time).
void RemoveTempFilesBeside(const std::string& path, const HostContext& context) {
  const std::string host = HostPath(path, context);
  const size_t slash = host.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
  const std::string prefix = FoldAsciiCase(slash == std::string::npos ? host : host.substr(slash + 1)) + ".zorbin-tmp-";
  std::error_code ec;
  std::vector<std::string> doomed;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsTempFileName(name) && FoldAsciiCase(name).starts_with(prefix)) doomed.push_back(folder + name);
  }
  for (const std::string& d : doomed) RemoveFileDurably(d, context);
}

std::string PackOf(const HistoryEntry& e) { return PackTitle(e); }

// The archive number of a zdata archive the file table lists, or 0.
int ZdataNumber(const std::string& key) {
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    if (key == HistoryFileKey("data\\" + ZdataArchiveName(nn))) return nn;
  }
  return 0;
}

// The file table with the rows of some archives made anew from their entries.
// The first bytes of an entry's data, read once however many versions hold it.
class Heads {
 public:
  void Read(const ChainEntry& e, uint8_t* out, size_t n) {
    if (e.data.empty()) return;
    const Extent& at = e.data.front();
    const auto key = std::make_tuple(at.file, at.bytes, at.offset);
    auto it = heads_.find(key);
    if (it == heads_.end()) {
      std::array<uint8_t, fat_layout::kHeadBytes> head{};
      ReadExtents(e.data, 0, head.data(), n);
      it = heads_.emplace(key, head).first;
    }
    std::memcpy(out, it->second.data(), n);
  }

 private:
  std::map<std::tuple<const SourceFile*, const uint8_t*, uint64_t>, std::array<uint8_t, fat_layout::kHeadBytes>> heads_;
};

std::vector<uint8_t> PatchTable(std::vector<uint8_t> table, const std::map<int, const std::vector<ChainEntry>*>& rows,
                                const std::string& path, Heads& heads) {
  using namespace fat_layout;
  const size_t start = kEntriesOffset;
  if (table.size() < start + 4 || std::memcmp(table.data(), kMagic, 4) != 0 ||
      (table.size() - start - 4) % kEntrySize != 0)
    throw HistoryError(path, "a version of it in the history is not a file table zorbin built");
  const size_t count = (table.size() - start - 4) / kEntrySize;
  std::vector<uint8_t> out(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(start));
  auto rowsOf = [&](int nn, const std::vector<ChainEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const ChainEntry& e = entries[i];
      uint8_t head[kHeadBytes];
      const size_t length = static_cast<size_t>(std::min<uint64_t>(kHeadBytes, e.size));
      heads.Read(e, head, length);
      uint8_t row[kEntrySize];
      StoreRow(row, MakeFileKey(e.name), static_cast<uint32_t>(i), nn, static_cast<uint32_t>(e.size),
               IsModelName(e.name), head, length);
      out.insert(out.end(), row, row + kEntrySize);
    }
  };
  size_t r = 0;
  auto numberAt = [&](size_t i) { return table[start + i * kEntrySize + kRowArchive]; };
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    const size_t from = r;
    while (r < count && numberAt(r) == nn) ++r;
    auto it = rows.find(nn);
    if (it != rows.end()) rowsOf(nn, *it->second);
    else out.insert(out.end(), table.begin() + static_cast<std::ptrdiff_t>(start + from * kEntrySize),
                    table.begin() + static_cast<std::ptrdiff_t>(start + r * kEntrySize));
  }
  if (r != count) throw HistoryError(path, "a version of it in the history lists archives out of order");
  StoreLE32(out.data() + kEntryCountOffset, static_cast<uint32_t>((out.size() - start) / kEntrySize));
  out.insert(out.end(), table.end() - 4, table.end());
  return out;
}

// One version of a file in the game without the install taken back.
struct NewVersion {
  size_t entry = 0;  // the later install that made it (index into the history)
  size_t file = 0;
  std::optional<PiecedFile> bytes;
  std::vector<ChainEntry> entries;   // archives: its directory
  std::vector<size_t> replaced;      // archives: positions the install replaced in it
  std::optional<ContentId> id;       // worked out when needed
};

// A file the taken-back install wrote, with its versions without it.
struct Affected {
  std::string key;
  std::string relative;   // as the install taken back spelt it
  // As the file is written: a file that install created is, without it,
  // created by the next install that writes it, under that install's spelling
  // (on a file system that tells letter case apart, another name). `respell`:
  // the old file goes first and the new one is made, rather than replaced.
  std::string writeAs;
  bool respell = false;
  PlannedFileKind kind = PlannedFileKind::kLooseFile;
  std::vector<Touch> touches;          // the taken-back install first
  std::optional<PiecedFile> base;      // the file before it
  std::vector<ChainEntry> baseEntries; // archives: the directory before it
  std::optional<ContentId> baseId;
  std::vector<NewVersion> versions;    // one per later touch
  std::optional<ContentId> nowId;      // as the newest install left it
  std::string nowAs;                   // as the newest install spelt it
};

// An index or a table: made anew from the archives by each install that
// writes it.
bool Derived(PlannedFileKind k) { return k == PlannedFileKind::kHeaderIndex || k == PlannedFileKind::kFileTable; }

class UndoWork {
 public:
  UndoWork(std::string game, const HostContext& host, std::vector<FoundEntry> history, size_t n)
      : game_(std::move(game)), host_(host), history_(std::move(history)), n_(n), sources_(game_, host_, history_) {}

  const std::vector<FoundEntry>& history() const { return history_; }
  const HistoryEntry& entry(size_t i) const { return *history_[i].entry; }
  std::vector<Affected>& files() { return files_; }

  // Works out every file's versions; raises HistoryError naming the later
  // installs that build on the one taken back.
  // `done`: files already in their state after the undo (a cut-off undo
  // being finished), whose versions are neither needed nor readable.
  void Trace(const std::set<std::string>& done = {}) {
    const std::map<std::string, std::vector<Touch>> touches = TouchesByFile(history_);
    const HistoryEntry& e = entry(n_);
    std::map<size_t, std::string> buildsOn;  // by later entry: what it took
    auto took = [&](size_t later, const std::string& what) {
      std::string& s = buildsOn[later];
      s += (s.empty() ? "" : "; ") + what;
    };
    for (size_t k = 0; k < e.files.size(); ++k) {
      if (e.files[k].written.empty()) continue;
      Affected a;
      a.key = HistoryFileKey(e.files[k].relative);
      a.relative = e.files[k].relative;
      a.kind = e.files[k].kind;
      if (a.kind == PlannedFileKind::kArchive && e.files[k].keep != HistoryKeep::kPieces)
        a.kind = PlannedFileKind::kLooseFile;
      for (const Touch& t : touches.at(a.key)) {
        if (t.entry >= n_) a.touches.push_back(t);
      }
      for (size_t i = 1; i < a.touches.size(); ++i) {
        const HistoryFile& f = entry(a.touches[i].entry).files[a.touches[i].file];
        const HistoryFile& prev = entry(a.touches[i - 1].entry).files[a.touches[i - 1].file];
        if (!Same(f.before, prev.written.back()))
          throw HistoryError(history_[a.touches[i].entry].journalPath,
                             "does not follow on from the install before it in \"" + f.relative +
                                 "\" (the history does not fit together)");
        const bool sameKind = f.kind == a.kind && (a.kind != PlannedFileKind::kArchive || f.keep == HistoryKeep::kPieces);
        // An index or a table is made anew from the archives by the install
        // that writes it: it takes nothing from what was there.
        if (!Derived(f.kind) && (a.kind == PlannedFileKind::kLooseFile || !sameKind))
          took(a.touches[i].entry, "wrote " + f.relative + " again, which #" + std::to_string(history_[n_].number) +
                                       " wrote");
      }
      files_.push_back(std::move(a));
    }
    // Archives first: the indexes and the table are made from them.
    for (Affected& a : files_) {
      if (a.kind != PlannedFileKind::kArchive || done.contains(a.key)) continue;
      FileVersions v = TraceFile(sources_, a.touches);
      const std::string path = game_ + a.relative;
      if (!v.before[0] || !v.after[0]) throw HistoryError(path, "is missing from a version the history describes");
      ArchiveChange mine = ChangeAt(v, 0, path);
      const size_t c0 = mine.countBefore, added = mine.after->size() - c0;
      a.base = std::move(v.before[0]);
      a.baseEntries = *mine.before;
      std::vector<ChainEntry> now = a.baseEntries;
      for (size_t i = 1; i < a.touches.size(); ++i) {
        if (!v.before[i] || !v.after[i]) throw HistoryError(path, "is missing from a version the history describes");
        ArchiveChange c = ChangeAt(v, i, path);
        NewVersion nv;
        nv.entry = a.touches[i].entry;
        nv.file = a.touches[i].file;
        for (size_t p : c.replaced) {
          if (p >= c0 && p < c0 + added) {
            took(nv.entry, "replaced " + (*c.after)[p].name + " in " + a.relative + ", which #" +
                               std::to_string(history_[n_].number) + " added");
            continue;
          }
          const size_t q = p < c0 ? p : p - added;
          now[q] = (*c.after)[p];
          nv.replaced.push_back(q);
        }
        for (size_t p = c.countBefore; p < c.after->size(); ++p) now.push_back((*c.after)[p]);
        nv.entries = now;
        nv.bytes = LayOutArchive(nv.entries, memory_, path);
        a.versions.push_back(std::move(nv));
      }
    }
    if (!buildsOn.empty()) {
      std::string text = "later installs build on it, so it cannot be taken back before them (nothing was changed):";
      for (const auto& [later, what] : buildsOn)
        text += "\n  #" + std::to_string(history_[later].number) + " " + PackOf(entry(later)) + ": " + what;
      text += "\nTake those back first (`undo` them, newest first), then this one.";
      throw HistoryError(EntryLabel(), text);
    }
    for (Affected& a : files_) {
      if (a.kind == PlannedFileKind::kArchive || done.contains(a.key)) continue;
      FileVersions v = TraceFile(sources_, a.touches);
      a.base = v.before[0];
      for (size_t i = 1; i < a.touches.size(); ++i) {
        NewVersion nv;
        nv.entry = a.touches[i].entry;
        nv.file = a.touches[i].file;
        std::vector<uint8_t> bytes;
        const PlannedFileKind kind = entry(nv.entry).files[nv.file].kind;
        const Affected* indexed = kind == PlannedFileKind::kHeaderIndex ? ArchiveOfIndex(a.key) : nullptr;
        if (indexed != nullptr) {
          bytes = HeaderIndexOf(ArchiveAt(indexed, nv.entry));
        } else if (kind == PlannedFileKind::kHeaderIndex) {
          // The index of an archive the install taken back did not change:
          // as the later install made it.
          if (!v.after[i]) throw HistoryError(game_ + a.relative, "is missing from a version the history describes");
          bytes.resize(static_cast<size_t>(v.after[i]->size()));
          v.after[i]->Read(0, bytes.data(), bytes.size());
        } else {
          if (!v.after[i]) throw HistoryError(game_ + a.relative, "is missing from a version the history describes");
          std::vector<uint8_t> old(static_cast<size_t>(v.after[i]->size()));
          v.after[i]->Read(0, old.data(), old.size());
          std::map<int, const std::vector<ChainEntry>*> rows;
          for (const Affected& archive : files_) {
            const int nn = archive.kind == PlannedFileKind::kArchive ? ZdataNumber(archive.key) : 0;
            if (nn != 0) rows[nn] = &ArchiveAt(&archive, nv.entry);
          }
          bytes = PatchTable(std::move(old), rows, game_ + a.relative, heads_);
        }
        std::vector<uint8_t>& kept = memory_.emplace_back(std::move(bytes));
        nv.bytes.emplace();
        nv.bytes->Append({nullptr, kept.data(), 0, kept.size()});
        nv.id = IdOfBytes(kept.data(), kept.size());
        a.versions.push_back(std::move(nv));
      }
    }
    for (Affected& a : files_) {
      const HistoryFile& mine = entry(n_).files[a.touches[0].file];
      a.baseId = mine.before;
      const Touch& newest = a.touches.back();
      a.nowId = entry(newest.entry).files[newest.file].written.back();
      a.nowAs = entry(newest.entry).files[newest.file].relative;
      a.writeAs = a.relative;
      if (!a.baseId && a.touches.size() > 1) {
        a.writeAs = entry(a.touches[1].entry).files[a.touches[1].file].relative;
        a.respell = a.writeAs != a.relative;
      }
    }
  }

  std::string EntryLabel() const {
    char name[32];
    std::snprintf(name, sizeof name, "%04d", history_[n_].number);
    return std::string(kHistoryFolderName) + "\\" + name;
  }

  // The file's state after the undo.
  const std::optional<PiecedFile>& Target(const Affected& a) const {
    return a.versions.empty() ? a.base : a.versions.back().bytes;
  }

  // Writes the later entries' new journals and restore data beside the old
  // ones. `finals`: the ids of the files after the undo.
  std::vector<int> StageLaterEntries(const std::map<std::string, std::optional<ContentId>>& finals) {
    std::map<size_t, std::vector<std::pair<const Affected*, size_t>>> byEntry;  // later entry -> (file, version)
    for (const Affected& a : files_) {
      for (size_t i = 0; i < a.versions.size(); ++i) byEntry[a.versions[i].entry].emplace_back(&a, i);
    }
    std::vector<int> numbers;
    for (auto& [index, changes] : byEntry) {
      const FoundEntry& found = history_[index];
      HistoryEntry e = *found.entry;
      std::unique_ptr<BigArchive> restore = BigArchive::Create(found.restorePath + ".new", host_);
      std::set<size_t> redone;
      for (const auto& [a, i] : changes) redone.insert(a->versions[i].file);
      const std::unique_ptr<BigArchive> old = BigArchive::Open(found.restorePath, host_);
      for (const auto& r : old->records) {
        const size_t slash = r->name.find('\\');
        if (slash != std::string::npos && redone.contains(static_cast<size_t>(std::atoi(r->name.substr(0, slash).c_str()))))
          continue;
        auto copy = std::make_unique<BigRecord>();
        copy->name = r->name;
        copy->size = r->size;
        copy->data = r->data;
        restore->AddRecord(std::move(copy));
      }
      auto add = [&](size_t k, const char* what, std::vector<uint8_t> bytes) {
        auto r = std::make_unique<BigRecord>();
        r->name = std::to_string(k) + "\\" + what;
        r->SetData(std::move(bytes));
        restore->AddRecord(std::move(r));
      };
      for (const auto& [a, i] : changes) {
        const NewVersion& v = a->versions[i];
        HistoryFile& f = e.files[v.file];
        const std::optional<PiecedFile>& before = i == 0 ? a->base : a->versions[i - 1].bytes;
        f.before = i == 0 ? a->baseId : a->versions[i - 1].id;
        f.written = {i + 1 == a->versions.size() ? *finals.at(a->key) : *v.id};
        if (!before) {
          f.keep = HistoryKeep::kNothing;
        } else if (a->kind == PlannedFileKind::kArchive) {
          f.keep = HistoryKeep::kPieces;
          const std::vector<ChainEntry>& was = i == 0 ? a->baseEntries : a->versions[i - 1].entries;
          std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> kept;
          for (size_t q = 0; q < was.size(); ++q) {
            if (was[q].size > 0 && std::find(v.replaced.begin(), v.replaced.end(), q) == v.replaced.end())
              kept.emplace_back(static_cast<uint32_t>(q), was[q].offset, was[q].size);
          }
          const RestoreLayout layout = PlanLayout(before->size(), std::move(kept));
          std::vector<uint8_t> bytes(static_cast<size_t>(layout.KeptBytes()));
          uint64_t at = 0;
          size_t filled = 0;
          for (const RestoreSegment& s : layout.segments) {
            if (!s.fromEntry) {
              before->Read(at, bytes.data() + filled, static_cast<size_t>(s.length));
              filled += static_cast<size_t>(s.length);
            }
            at += s.length;
          }
          add(v.file, "layout", FormatLayout(layout));
          add(v.file, "bytes", std::move(bytes));
        } else {
          f.keep = HistoryKeep::kWhole;
          std::vector<uint8_t> bytes(static_cast<size_t>(before->size()));
          before->Read(0, bytes.data(), bytes.size());
          add(v.file, "whole", std::move(bytes));
        }
      }
      if (!restore->Save()) throw HistoryError(found.restorePath + ".new", restore->LastError());
      restore.reset();
      e.restore = IdOfFile(found.restorePath + ".new", host_);
      const std::string text = FormatJournal(e);
      WriteFileAtomically(found.journalPath + ".new", host_, text.data(), text.size());
      numbers.push_back(found.number);
    }
    return numbers;
  }

  // Checks that each file is as the newest install that wrote it left it, and
  // works out the ids of the later versions that are not the last (the last is
  // hashed as it is written). Each is a read of a whole archive from the page
  // cache: they are spread over a few threads (one in a 32-bit process, whose
  // address space is small).
  void CheckAndHash(Progress* progress) {
    std::vector<std::function<void()>> tasks;
    std::vector<std::optional<ContentId>> now(files_.size());
    for (size_t k = 0; k < files_.size(); ++k) {
      tasks.emplace_back([this, k, &now] {
        const std::string path = game_ + files_[k].nowAs;
        try {
          now[k] = IdNow(path, host_);
        } catch (const Error& e) {
          // Held open by the running game, say: a refusal before anything
          // changed, with the cause's advice.
          throw HistoryError(path, std::string("cannot be read to check it, so nothing was changed: ") + e.cause(),
                             e.kind(), e.code());
        }
      });
    }
    for (Affected& a : files_) {
      for (size_t i = 0; i + 1 < a.versions.size(); ++i) {
        NewVersion* v = &a.versions[i];
        if (!v->id) tasks.emplace_back([v] { v->id = v->bytes->Hash(); });
      }
    }
    std::vector<std::exception_ptr> errors(tasks.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t k; (k = next.fetch_add(1)) < tasks.size();) {
        try {
          tasks[k]();
        } catch (...) {
          errors[k] = std::current_exception();
        }
      }
    };
    const size_t threads =
        sizeof(void*) < 8 ? 1 : std::min<size_t>({tasks.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::thread> pool;
    try {
      for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::exception&) {
      // No more threads to be had: the ones there are do it all.
    }
    work();
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& e : errors) {
      if (e) std::rethrow_exception(e);
    }
    std::string changed;
    for (size_t k = 0; k < files_.size(); ++k) {
      if (progress) progress->Advance();
      if (!Same(now[k], files_[k].nowId)) changed += "\n  " + game_ + files_[k].nowAs;
    }
    if (!changed.empty())
      throw HistoryError(EntryLabel(), "files were changed since the installs by something else, so it cannot be "
                                       "taken back (nothing was written):" + changed);
  }

  HistorySources& sources() { return sources_; }

 private:
  const Affected* ArchiveOfIndex(const std::string& indexKey) const {
    for (const Affected& a : files_) {
      if (a.kind == PlannedFileKind::kArchive && HistoryFileKey(BigArchive::HeaderIndexPath(a.relative)) == indexKey)
        return &a;
    }
    return nullptr;
  }
  // The archive's directory after the later install `entry` (or before
  // the one taken back, when no later install up to `entry` wrote it).
  const std::vector<ChainEntry>& ArchiveAt(const Affected* a, size_t entry) const {
    if (a == nullptr) throw HistoryError(EntryLabel(), "an index file of it belongs to no archive it wrote");
    const std::vector<ChainEntry>* at = &a->baseEntries;
    for (const NewVersion& v : a->versions) {
      if (v.entry <= entry) at = &v.entries;
    }
    return *at;
  }

  std::string game_;
  HostContext host_;
  std::vector<FoundEntry> history_;
  size_t n_;
  HistorySources sources_;
  std::vector<Affected> files_;
  std::deque<std::vector<uint8_t>> memory_;
  Heads heads_;
};

int Order(PlannedFileKind k) {
  switch (k) {
    case PlannedFileKind::kFileTable: return 0;
    case PlannedFileKind::kHeaderIndex: return 1;
    case PlannedFileKind::kLooseFile: return 2;
    case PlannedFileKind::kArchive: return 3;
  }
  return 4;
}

size_t FindEntry(const std::vector<FoundEntry>& history, int number, const std::string& game) {
  for (size_t i = 0; i < history.size(); ++i) {
    if (history[i].number == number) return i;
  }
  throw HistoryError(game + kHistoryFolderName, "holds no install #" + std::to_string(number) +
                                                    " (`history` lists the installs there are)");
}

void RequireSoundFrom(const std::vector<FoundEntry>& history, size_t n) {
  for (size_t i = n; i < history.size(); ++i) {
    const FoundEntry& f = history[i];
    if (!f.damage.empty()) throw HistoryError(f.journalPath, WhyUnusable(f) + "; nothing was done");
    if (f.entry->state != HistoryState::kDone)
      throw HistoryError(f.journalPath, "the install is not finished; nothing was done");
  }
}

// The later entries an undo cut off staged, judged as the history's entries
// are before they take their place: each a sound journal whose paths lead
// inside the game, with the restore data it describes. Raises HistoryError
// naming the first that is not, with nothing moved.
void JudgeStaged(const std::string& game, const HostContext& host, const UndoPlan& plan, history::PathJudge& judge) {
  auto stem = [&](int number) { return history::EntryStem(game, number); };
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
      const HistoryEntry e = ParseJournal(history::ReadWholeFile(journal, host), history::EntryName(l) + ".journal.new");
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
  auto stem = [&](int number) { return history::EntryStem(game, number); };
  // Whatever happens from here, the history read before is no longer it.
  history::HistoryChanged();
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
  history::HistoryChanged();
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

void WritePlan(const std::string& game, const HostContext& host, const UndoPlan& plan) {
  const std::string text = FormatPlan(plan);
  WriteFileAtomically(HistoryFolder(game) + kPlanName, host, text.data(), text.size());
}

// Everything the undo of install `n` checks before it writes anything,
// refusing as UndoInstall does; `history` listings ask the same.
void CheckUndo(UndoWork& work, const std::string& gameFolder, const HostContext& host, Progress* progress) {
  try {
    work.Trace();
  } catch (const HistoryError&) {
    throw;
  } catch (const Error& e) {
    // A game file that cannot be read now (held open by the running game):
    // refused before anything changed, with the cause's advice.
    throw HistoryError(e.path(), e.cause() + "; nothing was changed", e.kind(), e.code());
  }
  std::vector<Affected>& files = work.files();
  std::stable_sort(files.begin(), files.end(),
                   [](const Affected& a, const Affected& b) { return Order(a.kind) < Order(b.kind); });
  if (progress) progress->Begin(kUndoWork, 2 * static_cast<int>(files.size()));
  work.CheckAndHash(progress);
  // What it will replace, as the undo of the newest install checks it, before
  // anything changes. Every new file is made before the first is renamed into
  // place: the room is for all of them, and the entries staged beside.
  {
    std::vector<history::PutBack> putBack;
    uint64_t room = history::kSpaceMargin;
    for (const Affected& a : files) {
      const std::optional<PiecedFile>& target = work.Target(a);
      putBack.push_back({gameFolder + a.relative, PathExists(gameFolder + a.relative, host),
                         target ? std::optional<uint64_t>(target->size()) : std::nullopt});
      if (target) room += target->size();
      for (size_t i = 0; i < a.versions.size(); ++i) {
        const std::optional<PiecedFile>& before = i == 0 ? a.base : a.versions[i - 1].bytes;
        if (before && a.kind != PlannedFileKind::kArchive) room += before->size();
      }
    }
    std::string advice;
    if (const std::string problems = history::WhyNotPutBack(gameFolder, host, putBack, room, &advice);
        !problems.empty())
      throw UndoBlockedError(work.EntryLabel(), problems, advice);
  }
}

}  // namespace

std::string WhyUndoInstallRefuses(const std::string& gameFolder, const HostContext& host,
                                  const std::vector<FoundEntry>& history, int number) {
  try {
    const size_t n = FindEntry(history, number, gameFolder);
    RequireSoundFrom(history, n);
    UndoWork work(gameFolder, host, history, n);
    CheckUndo(work, gameFolder, host, nullptr);
  } catch (const Error& e) {
    return e.cause();
  }
  return "";
}

std::string UndoInstall(const std::string& gameFolder, const HostContext& host, int number, Progress* progress) {
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
  const size_t n = FindEntry(history, number, gameFolder);
  RequireSoundFrom(history, n);
  const HistoryEntry taken = *history[n].entry;
  UndoWork work(gameFolder, host, std::move(history), n);
  CheckUndo(work, gameFolder, host, progress);
  std::vector<Affected>& files = work.files();
  if (StopDue()) throw StopError(work.history()[n].journalPath);

  UndoPlan plan;
  plan.entry = number;
  for (const Affected& a : files) plan.files.emplace_back(a.writeAs, std::nullopt);
  for (const Affected& a : files) {
    for (const NewVersion& v : a.versions) {
      const int l = work.history()[v.entry].number;
      if (std::find(plan.later.begin(), plan.later.end(), l) == plan.later.end()) plan.later.push_back(l);
    }
  }
  std::sort(plan.later.begin(), plan.later.end());
  // Nothing of the game changes while the plan says "staging": a run cut off
  // now leaves temp files that the next run removes.
  WritePlan(gameFolder, host, plan);
  std::map<std::string, std::optional<ContentId>> finals;
  std::vector<std::unique_ptr<AtomicFile>> outs(files.size());
  try {
    for (size_t k = 0; k < files.size(); ++k) {
      const std::optional<PiecedFile>& target = work.Target(files[k]);
      if (!target) {
        finals[files[k].key] = std::nullopt;
        continue;
      }
      if (files[k].respell) {
        // Small (an index or the table), made once the old file is gone.
        finals[files[k].key] = plan.files[k].second = target->Hash();
        continue;
      }
      outs[k] = std::make_unique<AtomicFile>(gameFolder + files[k].relative, host);
      target->WriteTo(*outs[k]);
      // Complete and durable before the plan says "committed"; renamed after.
      finals[files[k].key] = outs[k]->Finish();
      plan.files[k].second = finals[files[k].key];
    }
    const std::vector<int> staged = work.StageLaterEntries(finals);
    (void)staged;
    if (StopDue()) throw StopError(work.history()[n].journalPath);
  } catch (...) {
    for (auto& out : outs) {
      if (out) out->Abandon();
    }
    try {
      RemoveStaged(gameFolder, host);
      RemoveFileDurably(HistoryFolder(gameFolder) + kPlanName, host);
    } catch (const Error&) {
    }
    // A failure while a stop was asked for is the stop (a write given up
    // inside the archive writer comes back as its failure): nothing changed.
    if (StopDue()) throw StopError(work.history()[n].journalPath);
    throw;
  }
  // From here the undo is completed, at the latest by the next run.
  DeferStops deferred;
  plan.committed = true;
  WritePlan(gameFolder, host, plan);
  try {
    work.sources().CloseAll();
    for (size_t k = 0; k < files.size(); ++k) {
      if (progress) progress->Advance();
      if (outs[k]) {
        outs[k]->Commit();
        continue;
      }
      RemoveFileDurably(gameFolder + files[k].relative, host);
      if (const std::optional<PiecedFile>& target = work.Target(files[k])) {
        AtomicFile out(gameFolder + files[k].writeAs, host);
        target->WriteTo(out);
        out.Commit();
      }
    }
    FinishHistory(gameFolder, host, plan);
  } catch (const Error& e) {
    throw HistoryError(e.path(), std::string(e.cause()) + "; the undo of install #" + std::to_string(number) +
                                     " had begun changing the game, and the next zorbin run on it (any "
                                     "command) finishes it", e.kind(), e.code());
  }
  return "undid install #" + std::to_string(number) + " of " + PackTitle(taken) + " (" + taken.pack.Short() +
         ") made " + taken.time;
}

std::optional<std::string> FinishInterruptedUndo(const std::string& gameFolder, const HostContext& host) {
  const std::shared_ptr<GameLock> lock = GameLock::Take(gameFolder, host, GameLock::Mode::kInHistory);
  if (!lock) return std::nullopt;
  const std::string planPath = HistoryFolder(gameFolder) + kPlanName;
  if (!PathExists(planPath, host)) {
    if (FolderExists(HistoryFolder(gameFolder), host)) RemoveStaged(gameFolder, host);
    return std::nullopt;
  }
  history::PathJudge judge(gameFolder, host);
  const UndoPlan plan = ParsePlan(history::ReadWholeFile(planPath, host), planPath, judge);
  if (plan.committed) JudgeStaged(gameFolder, host, plan, judge);
  DeferStops deferred;
  for (const auto& [relative, id] : plan.files) RemoveTempFilesBeside(gameFolder + relative, host);
  if (!plan.committed) {
    RemoveStaged(gameFolder, host);
    RemoveFileDurably(planPath, host);
    return "cleared an undo of install #" + std::to_string(plan.entry) + " that was cut off before it changed "
           "anything";
  }
  std::vector<size_t> pending;
  for (size_t k = 0; k < plan.files.size(); ++k) {
    if (!Same(IdNow(gameFolder + plan.files[k].first, host), plan.files[k].second)) pending.push_back(k);
  }
  if (!pending.empty()) {
    std::vector<FoundEntry> history = ReadHistory(gameFolder, host);
    const size_t n = FindEntry(history, plan.entry, gameFolder);
    RequireSoundFrom(history, n);
    std::set<std::string> done;
    for (size_t k = 0; k < plan.files.size(); ++k) {
      if (std::find(pending.begin(), pending.end(), k) == pending.end()) done.insert(HistoryFileKey(plan.files[k].first));
    }
    UndoWork work(gameFolder, host, std::move(history), n);
    work.Trace(done);
    for (size_t k : pending) {
      const std::string& relative = plan.files[k].first;
      const std::optional<ContentId>& want = plan.files[k].second;
      const Affected* a = nullptr;
      for (const Affected& f : work.files()) {
        if (f.key == HistoryFileKey(relative)) a = &f;
      }
      if (a == nullptr) throw HistoryError(planPath, "names a file the undo does not write");
      const std::optional<ContentId> now = IdNow(gameFolder + relative, host);
      if (!Same(now, a->nowId) && !(a->respell && !now))
        throw HistoryError(gameFolder + relative, "is neither as before the undo nor as after it, so the undo "
                                                   "cannot be finished");
      const std::optional<PiecedFile>& target = work.Target(*a);
      if (!target || !want || a->respell) RemoveFileDurably(gameFolder + a->relative, host);
      if (!target || !want) continue;
      AtomicFile out(gameFolder + relative, host);
      target->WriteTo(out);
      if (!(out.Finish() == *want))
        throw HistoryError(gameFolder + relative, "would not become the file the undo worked out before (the "
                                                  "history does not fit it); it was not replaced");
      work.sources().Close(relative);
      out.Commit();
    }
  }
  FinishHistory(gameFolder, host, plan);
  return "finished the interrupted undo of install #" + std::to_string(plan.entry);
}

std::optional<std::string> DescribeInterruptedUndo(const std::string& gameFolder, const HostContext& host) {
  const std::string planPath = HistoryFolder(gameFolder) + kPlanName;
  if (!PathExists(planPath, host)) return std::nullopt;
  try {
    history::PathJudge judge(gameFolder, host);
    const UndoPlan plan = ParsePlan(history::ReadWholeFile(planPath, host), planPath, judge);
    if (plan.committed) JudgeStaged(gameFolder, host, plan, judge);
    const std::string which = "the undo of install #" + std::to_string(plan.entry);
    return plan.committed ? which + " was cut off: the next install or undo first finishes it"
                          : which + " was cut off before it changed the game: the next install or undo first "
                                    "clears what it left";
  } catch (const Error& e) {
    return std::string(e.what());
  }
}

}  // namespace zorbin
