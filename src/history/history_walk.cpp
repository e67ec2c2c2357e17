// Walking a file's versions back from the file as it is now, through each
// install's restore data (history_chain.h).
#include <string_view>

#include "history/history_chain.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

// A restore layout is a few bytes per segment; anything larger is not one.
constexpr size_t kLayoutLimit = 64u << 20;

// A version's directory as the walk needs it, in three allocations however
// many entries it has: every name in one text, every entry's pieces in one
// list. (A directory of ChainEntry costs two allocations per entry, and the
// walk of 200 versions of an archive parses 200 of them.)
struct Directory {
  struct Item {
    size_t nameAt = 0, nameLength = 0;
    uint64_t offset = 0, size = 0;
    size_t first = 0, count = 0;  // in `pieces`
  };
  std::string names;
  std::vector<Item> items;
  std::vector<Extent> pieces;

  std::string_view Name(size_t i) const { return std::string_view(names).substr(items[i].nameAt, items[i].nameLength); }
  // Whether entry i here and entry j of `other` hold the same bytes.
  bool SameData(size_t i, const Directory& other, size_t j) const {
    const Item &x = items[i], &y = other.items[j];
    if (x.size != y.size) return false;
    if (x.size == 0) return true;
    auto span = [](const Directory& d, const Item& e) {
      return std::vector<Extent>(d.pieces.begin() + static_cast<std::ptrdiff_t>(e.first),
                                 d.pieces.begin() + static_cast<std::ptrdiff_t>(e.first + e.count));
    };
    if (x.count == y.count && std::equal(pieces.begin() + static_cast<std::ptrdiff_t>(x.first),
                                         pieces.begin() + static_cast<std::ptrdiff_t>(x.first + x.count),
                                         other.pieces.begin() + static_cast<std::ptrdiff_t>(y.first)))
      return true;
    // Slices of joined extents are joined too, so equal lists are the usual
    // answer; anything else is compared extent by extent, joined.
    PiecedFile a, b;
    a.AppendAll(span(*this, x));
    b.AppendAll(span(other, y));
    return a.Slice(0, a.size()) == b.Slice(0, b.size());
  }
};

Directory ParseDirectory(const PiecedFile& file, const std::string& name) {
  struct Collect : BigDirectoryVisitor {
    const PiecedFile& file;
    Directory d;
    explicit Collect(const PiecedFile& f) : file(f) {}
    void Header(const BigHeader& h) override {
      d.items.reserve(static_cast<size_t>(h.count));
      d.pieces.reserve(static_cast<size_t>(h.count));
    }
    void Entry(int32_t, const std::string& entryName, int32_t offset, int32_t size) override {
      Directory::Item& e = d.items.emplace_back();
      e.nameAt = d.names.size();
      e.nameLength = entryName.size();
      d.names += entryName;
      e.offset = static_cast<uint64_t>(offset);
      e.size = static_cast<uint64_t>(size);
      e.first = d.pieces.size();
      file.SliceInto(e.offset, e.size, d.pieces);
      e.count = d.pieces.size() - e.first;
    }
  } collect(file);
  ReadDirectoryOf(file, name, collect);
  return std::move(collect.d);
}

// What an install did, from the directories before and after it (the rule of
// ChangeOf, history_chain.cpp).
ArchiveEdit EditBetween(const Directory& before, const Directory& after, const std::string& name) {
  ArchiveEdit e;
  e.countBefore = before.items.size();
  e.countAfter = after.items.size();
  if (e.countAfter < e.countBefore) throw HistoryError(name, "lost entries in an install, which no install does");
  for (size_t p = 0; p < e.countBefore; ++p) {
    if (before.Name(p) != after.Name(p) || !before.SameData(p, after, p)) {
      e.replaced.push_back(p);
      e.names.emplace_back(after.Name(p));
    }
  }
  for (size_t p = e.countBefore; p < e.countAfter; ++p) e.names.emplace_back(after.Name(p));
  return e;
}

// The file before touch `t` from the file after it (`now`, nullopt: none),
// through the touch's restore data; `entries` is the directory of `now` when
// it was parsed already, else it is parsed here if needed.
std::optional<PiecedFile> StepBack(HistorySources& sources, const Touch& t, const std::optional<PiecedFile>& now,
                                   const Directory* entries) {
  const HistoryFile& f = sources.history()[t.entry].entry->files[t.file];
  const std::string& name = sources.history()[t.entry].journalPath;
  if (!f.before) return std::nullopt;
  if (f.keep == HistoryKeep::kWhole) {
    const BigRecord& whole = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kWhole);
    PiecedFile old;
    old.Append({&sources.RestoreFile(t.entry), nullptr, static_cast<uint64_t>(whole.offset), whole.data.length()});
    return old;
  }
  if (f.keep != HistoryKeep::kPieces) throw HistoryError(name, "it keeps nothing of \"" + f.relative + "\"");
  if (!now) throw HistoryError(sources.game() + f.relative, "is missing, so its history cannot be read back");
  const std::vector<uint8_t> layoutBytes =
      sources.RestoreRecord(t.entry, t.file, history::RestorePart::kLayout).data.ReadAll(kLayoutLimit);
  const RestoreLayout layout = ParseLayout(layoutBytes.data(), layoutBytes.size(), name);
  const BigRecord& kept = sources.RestoreRecord(t.entry, t.file, history::RestorePart::kBytes);
  Directory parsed;
  if (entries == nullptr) {
    parsed = ParseDirectory(*now, sources.game() + f.relative);
    entries = &parsed;
  }
  const SourceFile& restore = sources.RestoreFile(t.entry);
  PiecedFile old;
  uint64_t consumed = 0;
  for (const RestoreSegment& s : layout.segments) {
    if (!s.fromEntry) {
      if (s.length > kept.data.length() - consumed)
        throw HistoryError(name, "its kept bytes are shorter than its layout says");
      old.Append({&restore, nullptr, static_cast<uint64_t>(kept.offset) + consumed, s.length});
      consumed += s.length;
      continue;
    }
    const std::vector<Directory::Item>& items = entries->items;
    if (s.position >= items.size() || s.offset > items[s.position].size ||
        s.length > items[s.position].size - s.offset)
      throw HistoryError(sources.game() + f.relative,
                         "no longer holds entry " + std::to_string(s.position) + " as the history describes it");
    old.AppendAll(now->Slice(items[s.position].offset + s.offset, s.length));
  }
  if (old.size() != f.before->length)
    throw HistoryError(name, "its restore data does not give \"" + f.relative + "\" its old length");
  return old;
}

std::optional<PiecedFile> FileNow(HistorySources& sources, const std::vector<Touch>& touches) {
  const HistoryFile& newest = sources.history()[touches.back().entry].entry->files[touches.back().file];
  if (!PathExists(sources.game() + newest.relative, sources.host())) return std::nullopt;
  const SourceFile& f = sources.Current(newest.relative);
  PiecedFile now;
  now.Append({&f, nullptr, 0, f.size()});
  return now;
}

}  // namespace

FileVersions TraceFile(HistorySources& sources, const std::vector<Touch>& touches) {
  FileVersions v;
  v.before.resize(touches.size());
  v.after.resize(touches.size());
  v.directories.resize(touches.size() + 1);
  // Not kept: the directories of every version at once would grow with the
  // history.
  std::optional<PiecedFile> now = FileNow(sources, touches);
  for (size_t i = touches.size(); i-- > 0;) {
    v.after[i] = now;
    now = StepBack(sources, touches[i], now, nullptr);
    v.before[i] = now;
  }
  return v;
}

ArchiveEdit EditOf(const ArchiveChange& c) {
  ArchiveEdit e;
  e.countBefore = c.countBefore;
  e.countAfter = c.after->size();
  e.replaced = c.replaced;
  for (size_t p : c.replaced) e.names.push_back((*c.after)[p].name);
  for (size_t p = c.countBefore; p < c.after->size(); ++p) e.names.push_back((*c.after)[p].name);
  return e;
}

std::vector<std::optional<ArchiveEdit>> EditsOf(HistorySources& sources, const std::vector<Touch>& touches,
                                                const std::string& name) {
  std::vector<std::optional<ArchiveEdit>> edits(touches.size());
  // The directory of the version at hand, parsed once: for the step back
  // through the touch below it, and for the edits on both sides of it.
  auto parse = [&](const std::optional<PiecedFile>& file) -> std::optional<Directory> {
    if (!file) return std::nullopt;
    try {
      return ParseDirectory(*file, name);
    } catch (const Error&) {
      return std::nullopt;  // not an archive in this version: no edit on either side
    }
  };
  std::optional<PiecedFile> now = FileNow(sources, touches);
  std::optional<Directory> after = parse(now);
  for (size_t i = touches.size(); i-- > 0;) {
    const HistoryFile& f = sources.history()[touches[i].entry].entry->files[touches[i].file];
    const bool pieces = f.before && f.keep == HistoryKeep::kPieces;
    // A step back through pieces needs the directory: parsed, or its failure raised.
    if (pieces && now && !after) (void)ParseDirectory(*now, sources.game() + f.relative);
    now = StepBack(sources, touches[i], now, pieces && after ? &*after : nullptr);
    std::optional<Directory> before = parse(now);
    if (before && after) {
      try {
        edits[i] = EditBetween(*before, *after, name);
      } catch (const Error&) {
      }
    }
    after = std::move(before);
  }
  return edits;
}

}  // namespace zorbin
