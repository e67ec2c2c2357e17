// Walking a file's versions back from the file as it is now, through each
// install's restore data (history_chain.h).
#include <algorithm>
#include <string_view>

#include "big/big_layout.h"
#include "history/history_chain.h"
#include "history/history_walk_step.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

using namespace walk;

// Into `d` (emptied first, its room kept: the walk parses one directory per
// version into the same two).
void ParseDirectoryInto(const PiecedFile& file, const std::string& name, Directory& d) {
  struct Collect : BigDirectoryVisitor {
    const PiecedFile& file;
    size_t hint = 0;  // each entry looked for from where the one before ended
    Directory& d;
    Collect(const PiecedFile& f, Directory& out) : file(f), d(out) {}
    void Header(const BigHeader& h) override {
      d.items.reserve(static_cast<size_t>(h.count));
      d.pieces.reserve(static_cast<size_t>(h.count));
    }
    void Entry(int32_t, const std::string& entryName, int32_t offset, int32_t size) override {
      Directory::Item& e = d.items.emplace_back();
      e.nameAt = d.names.size();
      e.nameLength = static_cast<uint32_t>(entryName.size());
      d.names += entryName;
      e.offset = static_cast<uint32_t>(offset);
      e.size = static_cast<uint32_t>(size);
      e.first = d.pieces.size();
      file.SliceInto(e.offset, e.size, d.pieces, &hint);
      e.count = static_cast<uint32_t>(d.pieces.size() - e.first);
    }
  };
  d.names.clear();
  d.items.clear();
  d.pieces.clear();
  Collect collect(file, d);
  ReadDirectoryOf(file, name, collect);
  d.end = big_layout::kFixedHeader + d.names.size() + d.items.size() * big_layout::kMinEntry;
}

Directory ParseDirectory(const PiecedFile& file, const std::string& name) {
  Directory d;
  ParseDirectoryInto(file, name, d);
  return d;
}

// Bytes [offset, offset + length) of entry p of `d`, appended to `out`: the
// same extents as slicing them out of the file the directory was read from.
void AppendEntryPart(PiecedFile& out, const Directory& d, size_t p, uint64_t offset, uint64_t length) {
  const Directory::Item& e = d.items[p];
  for (size_t k = e.first; k < e.first + e.count && length > 0; ++k) {
    const Extent& x = d.pieces[k];
    if (offset >= x.length) {
      offset -= x.length;
      continue;
    }
    Extent piece = x;
    const uint64_t take = std::min(length, x.length - offset);
    if (x.file != nullptr) piece.offset += offset;
    else piece.bytes += offset;
    piece.length = take;
    out.Append(piece);
    length -= take;
    offset = 0;
  }
}

// What an install did, from the directories before and after it (the rule of
// ChangeOf, history_chain.cpp).
// `known` (or nullptr): what QuickStepBack found out about each entry already.
ArchiveEdit EditBetween(const Directory& before, const Directory& after, const std::string& name,
                        const std::vector<uint8_t>* known = nullptr) {
  ArchiveEdit e;
  e.countBefore = before.items.size();
  e.countAfter = after.items.size();
  if (e.countAfter < e.countBefore) throw HistoryError(name, "lost entries in an install, which no install does");
  for (size_t p = 0; p < e.countBefore; ++p) {
    const uint8_t k = known != nullptr ? (*known)[p] : uint8_t{kUnknown};
    if (k == kDiffers || (k == kUnknown && (before.Name(p) != after.Name(p) || !before.SameData(p, after, p)))) {
      e.replaced.push_back(p);
      e.names.emplace_back(after.Name(p));
    }
  }
  for (size_t p = e.countBefore; p < e.countAfter; ++p) e.names.emplace_back(after.Name(p));
  return e;
}

// The file before touch `t` from the file after it (`exists`: there was one;
// `now`: its bytes, needed only when `entries`, its directory, was not parsed
// already: it is parsed here if needed), through the touch's restore data.
std::optional<PiecedFile> StepBack(HistorySources& sources, const Touch& t, bool exists, const PiecedFile* now,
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
  if (!exists) throw HistoryError(sources.game() + f.relative, "is missing, so its history cannot be read back");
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
    AppendEntryPart(old, *entries, s.position, s.offset, s.length);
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
    now = StepBack(sources, touches[i], now.has_value(), now ? &*now : nullptr, nullptr);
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
  // through the touch below it, and for the edits on both sides of it. Two
  // are held, each parsed into again and again.
  Directory directories[2];
  Directory* after = &directories[0];
  Directory* before = &directories[1];
  auto parse = [&](const std::optional<PiecedFile>& file, Directory& d) {
    if (!file) return false;
    try {
      ParseDirectoryInto(*file, name, d);
      return true;
    } catch (const Error&) {
      return false;  // not an archive in this version: no edit on either side
    }
  };
  // The version at hand: whether there is one, and its bytes where a step
  // had to lay them out (QuickStepBack gives only its directory).
  QuickScratch scratch;
  std::optional<PiecedFile> now = FileNow(sources, touches);
  bool exists = now.has_value();
  bool haveAfter = parse(now, *after);
  for (size_t i = touches.size(); i-- > 0;) {
    const HistoryFile& f = sources.history()[touches[i].entry].entry->files[touches[i].file];
    const bool pieces = f.before && f.keep == HistoryKeep::kPieces;
    bool haveBefore = false, quick = false;
    if (pieces && exists && haveAfter && QuickStepBack(sources, touches[i], *after, *before, scratch)) {
      now.reset();
      haveBefore = quick = true;
    } else {
      // A step back through pieces needs the directory: parsed, or its failure raised.
      if (pieces && exists && !haveAfter) (void)ParseDirectory(*now, sources.game() + f.relative);
      now = StepBack(sources, touches[i], exists, now ? &*now : nullptr, pieces && haveAfter ? after : nullptr);
      exists = now.has_value();
      haveBefore = parse(now, *before);
    }
    if (haveBefore && haveAfter) {
      try {
        edits[i] = EditBetween(*before, *after, name, quick ? &scratch.known : nullptr);
      } catch (const Error&) {
      }
    }
    std::swap(before, after);
    haveAfter = haveBefore;
  }
  return edits;
}

}  // namespace zorbin
