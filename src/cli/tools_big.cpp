// `zorbin big list|extract|create|add|replace`: BIG archives for pack authors.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "big/big_archive.h"
#include "platform/ascii_case.h"
#include "big/refpack.h"
#include "cli/tools.h"
#include "fat/file_table_layout.h"
#include "install/safe_path.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/host_path.h"

namespace zorbin::cli {
namespace {

namespace fs = std::filesystem;

// Lists, unpacks, builds and changes BIG archives from the command line. AddBigCommands registers
// the subcommands, and each callback passes its worker to RunTool with the options that parsing
// filled in. Extraction first plans and checks the chosen entries, then writes them one by one.
// The commands that change an archive read file bytes into records in memory, and only SaveBoth at
// their end writes the archive and then its header index. Refusals are thrown as ToolError, so one
// raised before SaveBoth leaves the archive on disk as it was.
constexpr uint64_t kEntryLimit = std::numeric_limits<int32_t>::max();
// The number in this text is kEntryLimit written out, the largest int32_t, which is the type an
// entry's size is held in. The two have to change together.
constexpr const char* kEntryTooLarge = "for a BIG archive entry (at most 2147483647)";

// The first bytes of an entry's data, as the file table builder sees them.
struct Head {
  // Only the first `length` bytes come from the entry. One shorter than kHeadBytes leaves the rest
  // zero, so the tests on a head are always given the length too.
  uint8_t bytes[fat_layout::kHeadBytes] = {};
  size_t length = 0;
};
Head HeadOf(const BigRecord& r) {
  Head h;
  h.length = r.data.Read(0, h.bytes, sizeof h.bytes);
  return h;
}

// The file table builder's test.
bool IsCompressed(const BigRecord& r) {
  const Head h = HeadOf(r);
  return fat_layout::IsCompressedHead(h.bytes, h.length);
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string EntryLabel(int i, const std::string& name) {
  return "entry " + std::to_string(i) + " " + Quoted(name);
}

// The folders and file of an entry name: split at "\" and "/", with empty and
// "." parts dropped (both stay in place, as on Windows).
std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts;
  std::string current;
  // The loop runs one step past the end so that the last part is stored by the same branch as the
  // others; the size test comes first to keep that step from being read as a character.
  // data\.\kits//k.fsh gives data, kits and k.fsh. A ".." is kept as a part, since judging it is
  // left to UnsafePathReason.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (!current.empty() && current != ".") parts.push_back(current);
      current.clear();
    } else {
      current.push_back(name[i]);
    }
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t count, char separator) {
  // A count below parts.size() gives a parent folder: data, kits, k.fsh with count 2 and "/" gives
  // data/kits. The count must not exceed the number of parts.
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(separator);
    out += parts[i];
  }
  return out;
}

// ---- list ------------------------------------------------------------------

void List(const std::string& path, bool json) {
  std::unique_ptr<BigArchive> archive = OpenArchive(path);
  uint64_t stored = 0;
  int compressedCount = 0;
  if (json) std::printf("{\"archive\": %s, \"entries\": [", JsonString(path).c_str());
  else std::printf("%6s %10s %10s %7s %10s  %s\n", "#", "offset", "size", "refpack", "declared", "name");
  for (int i = 0; i < archive->RecordCount(); ++i) {
    const BigRecord& r = *archive->RecordAt(i);
    const Head head = HeadOf(r);
    const bool compressed = fat_layout::IsCompressedHead(head.bytes, head.length);
    // The size is read from the head alone, without decoding the entry. Entries that are not
    // compressed show null or "-" instead, so the 0 set here is not printed for them.
    const uint32_t declared = compressed ? RefPackDeclaredSize(head.bytes, head.length) : 0;
    // The sum is kept in 64 bits because entries that each fit in 32 bits can pass that range
    // together.
    stored += static_cast<uint64_t>(r.size);
    compressedCount += compressed ? 1 : 0;
    if (json) {
      std::printf("%s\n  {\"position\": %d, \"offset\": %d, \"size\": %d, \"refpack\": %s, "
                  "\"declaredSize\": %s, \"name\": %s}",
                  i == 0 ? "" : ",", i, r.offset, r.size, compressed ? "true" : "false",
                  compressed ? std::to_string(declared).c_str() : "null", JsonString(r.name).c_str());
    } else {
      std::printf("%6d %10d %10d %7s %10s  %s\n", i, r.offset, r.size, compressed ? "yes" : "-",
                  compressed ? std::to_string(declared).c_str() : "-", r.name.c_str());
    }
  }
  if (json) {
    // The line break before the bracket is printed only after at least one entry, so an empty
    // archive gives a plain [].
    std::printf("%s], \"entryCount\": %d, \"storedBytes\": %llu, \"compressedCount\": %d}\n",
                archive->RecordCount() > 0 ? "\n" : "", archive->RecordCount(),
                static_cast<unsigned long long>(stored), compressedCount);
  } else {
    std::printf("%d entries, %llu bytes stored, %d RefPack-compressed\n", archive->RecordCount(),
                static_cast<unsigned long long>(stored), compressedCount);
  }
}

// ---- extract ---------------------------------------------------------------

struct ExtractOptions {
  std::string archive, dir;
  std::vector<std::string> names;
  bool decompress = false;
};

// An entry that passed the checks: its position in the archive, and its path as the cleaned parts
// that Extract joins under the output folder.
struct Planned {
  int index;
  std::vector<std::string> parts;
};

// Chooses the entries to write and checks every one of them before a single
// byte is written: an archive is untrusted input, like a pack.
std::vector<Planned> PlanExtraction(const BigArchive& archive, const ExtractOptions& o) {
  std::vector<int> chosen;
  // Entries are chosen in archive order, whatever order the names were typed in, and a name typed
  // twice does not choose an entry twice. One name can choose several entries; the file check
  // below then keeps the first.
  for (int i = 0; i < archive.RecordCount(); ++i) {
    const std::string& name = archive.RecordAt(i)->name;
    if (o.names.empty() || std::any_of(o.names.begin(), o.names.end(),
                                       [&](const std::string& n) { return EqualIgnoringAsciiCase(n, name); }))
      chosen.push_back(i);
  }
  // The loop above passes silently over a name that matches nothing, so each wanted name is looked
  // up once more, and the first one missing ends the run.
  for (const std::string& wanted : o.names) {
    if (archive.FindRecord(wanted) < 0)
      throw ToolError(o.archive + ": no entry named " + Quoted(wanted) +
                      " (names are compared ignoring case); nothing was written");
  }

  std::vector<std::string> refusals;
  std::vector<Planned> plan;
  // Folded paths, so that names differing only in case land on one file, as
  // they would on Windows.
  std::map<std::string, int> files;
  // `files` maps the path of each planned file to its entry, and `folders` holds the parent
  // folders of those files. Together they show when one path would have to be both a file and a
  // folder.
  std::set<std::string> folders;
  for (int i : chosen) {
    const std::string& name = archive.RecordAt(i)->name;
    std::vector<std::string> parts = NameParts(name);
    // The rule is given the raw name, not the parts, because splitting drops empty parts and a
    // leading backslash would no longer show.
    std::optional<std::string> unsafe = UnsafePathReason(name);
    if (!unsafe && (parts.empty() || name.back() == '\\' || name.back() == '/'))
      unsafe = "it names a folder, not a file";
    if (unsafe) {
      // The rule was written for the game folder; here it guards DIR.
      std::string reason = *unsafe;
      // 15 is the length of "the game folder", the words being replaced, and has to change with
      // them.
      if (auto at = reason.find("the game folder"); at != std::string::npos)
        reason.replace(at, 15, "the output folder");
      refusals.push_back(EntryLabel(i, name) + " is refused: " + reason);
      // Going on instead of throwing lets one run report each refused entry. A refused entry
      // enters neither `files` nor `folders`, so later entries are not compared with it.
      continue;
    }
    const std::string key = FoldAsciiCase(Join(parts, parts.size(), '/'));
    // A repeated path is a note, not a refusal, and the earlier entry keeps the file: Kits\K.fsh
    // and kits\k.fsh share one key, so only the first is written. The later one must not replace
    // the index in `files`, which the notes name.
    if (auto same = files.find(key); same != files.end()) {
      std::fprintf(stderr, "zorbin: note: %s skipped: it has the file name of entry %d, which is written\n",
                   EntryLabel(i, name).c_str(), same->second);
      continue;
    }
    std::string clash;
    // The clash is looked for in both orders. If data\a.fsh came first, an entry named data finds
    // itself in `folders`. If data came first, data\a.fsh finds its prefix data in `files` in the
    // loop below. That loop stops short of the full path, which was compared above.
    if (folders.count(key) != 0) clash = "a folder of an earlier entry";
    for (size_t k = 1; k < parts.size() && clash.empty(); ++k) {
      if (auto f = files.find(FoldAsciiCase(Join(parts, k, '/'))); f != files.end())
        clash = "the file of entry " + std::to_string(f->second);
    }
    if (!clash.empty()) {
      refusals.push_back(EntryLabel(i, name) + " is refused: its path is " + clash);
      continue;
    }
    files.emplace(key, i);
    // Each parent is recorded, not just the nearest: data\kits\k.fsh adds data and data/kits. This
    // has to run before the parts are moved into the plan.
    for (size_t k = 1; k < parts.size(); ++k) folders.insert(FoldAsciiCase(Join(parts, k, '/')));
    plan.push_back({i, std::move(parts)});
  }
  // This comes after the whole loop, so all refusals are printed before the throw, and Extract has
  // not yet created a folder or a file.
  if (!refusals.empty()) {
    for (const std::string& r : refusals) std::fprintf(stderr, "zorbin: %s: %s\n", o.archive.c_str(), r.c_str());
    throw ToolError(o.archive + ": " + std::to_string(refusals.size()) +
                    (refusals.size() == 1 ? " entry has a name" : " entries have names") +
                    " that cannot be written safely; nothing was written");
  }
  return plan;
}

void Extract(const ExtractOptions& o) {
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  std::vector<Planned> plan = PlanExtraction(*archive, o);
  int decoded = 0;
  for (const Planned& p : plan) {
    const BigRecord& r = *archive->RecordAt(p.index);
    // HostPath matches existing folders ignoring case, as the game's Windows would.
    const std::string target = HostPath(o.dir + "/" + Join(p.parts, p.parts.size(), '/'));
    // The folders are made before the next entry's target is worked out, so HostPath can find
    // them: after Data\a.fsh, an entry data\b.fsh goes into the same folder even where the file
    // system tells case apart.
    fs::create_directories(fs::path(target).parent_path());
    // An entry that is not compressed is written as stored even with --decompress, so a mixed
    // archive can be unpacked in one run.
    if (!o.decompress || !IsCompressed(r)) {
      AtomicFile out(target);
      r.data.WriteTo(out);
      out.Commit();
      continue;
    }
    {
      const std::vector<uint8_t> packed = r.data.ReadAll(kEntryLimit);
      const uint8_t* bytes = packed.data();
      const size_t length = packed.size();
      // The buffer has exactly the size the entry's header declares, and that size is also the
      // bound given to the decoder.
      std::vector<uint8_t> decompressed(RefPackDeclaredSize(bytes, length));
      RefPackDecodeResult res = RefPackDecode({bytes, length}, decompressed.data(), decompressed.size());
      // Both tests are needed: data can run past a bound, or end cleanly with the wrong length, as
      // when 1000 bytes are declared and 990 come out. The file is written only after this, so a
      // damaged entry puts nothing at its target.
      if (res.boundViolation() || res.produced != decompressed.size())
        throw ToolError(o.archive + ": " + EntryLabel(p.index, r.name) +
                        ": damaged RefPack data: it decodes to " + std::to_string(res.produced) +
                        " bytes but declares " + std::to_string(decompressed.size()) +
                        "; extraction stopped there (earlier entries were written)");
      ++decoded;
      WriteFileAtomically(target, decompressed.data(), decompressed.size());
    }
  }
  std::printf("%s: extracted %zu %s to %s", o.archive.c_str(), plan.size(),
              plan.size() == 1 ? "entry" : "entries", o.dir.c_str());
  if (o.decompress) std::printf(" (%d decompressed)", decoded);
  std::printf("\n");
}

// ---- create, add, replace --------------------------------------------------

std::vector<uint8_t> ReadEntryFile(const std::string& path) {
  MappedFile file = OpenInput(path, kEntryLimit, kEntryTooLarge);
  // The bytes are copied because the mapping ends with this function, while the record needs them
  // until the archive is saved.
  return std::vector<uint8_t>(file.data(), file.data() + file.size());
}

void SaveBoth(BigArchive& archive) {
  // The archive goes first and the index second. A failure here leaves the index untouched, and a
  // failure of the second step says that the archive has already changed.
  if (!archive.Save()) throw ToolError(archive.LastError());
  if (!archive.SaveHeaderIndex())
    throw ToolError(archive.LastError() + " (the archive itself was written)");
}

fs::path Canonical(const std::string& path) {
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist yet, as with an archive about to be
  // created. If it fails, the plain host path is used, so this step does not throw a file system
  // error.
  fs::path p = fs::weakly_canonical(fs::path(HostPath(path)), ec);
  return ec ? fs::path(HostPath(path)) : p;
}

void Create(const std::string& dir, const std::string& archivePath) {
  if (!FolderExists(dir)) throw ToolError(dir + ": no such folder");
  // The iterator's paths begin with this same root, which is what lets lexically_relative below
  // cut it off and leave the entry's name.
  const fs::path root = fs::path(HostPath(dir));
  // An earlier output inside DIR must not end up inside the new archive.
  const fs::path skip[] = {Canonical(archivePath), Canonical(BigArchive::HeaderIndexPath(archivePath))};

  struct File {
    std::string name;
    fs::path host;
  };
  std::vector<File> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path& host = it->path();
    if (IsTempFileName(host.filename().string())) continue;
    // `skip` holds canonical paths, so the file found has to be brought to the same form;
    // otherwise an output typed with ".." or reached through a link would not match itself.
    fs::path canonical = fs::weakly_canonical(host);
    if (canonical == skip[0] || canonical == skip[1]) continue;
    std::vector<std::string> parts;
    for (const fs::path& part : host.lexically_relative(root)) parts.push_back(part.string());
    std::string name = Join(parts, parts.size(), '\\');
    // On POSIX a backslash may be part of a file name. Without this test a file called a\b would
    // get the same entry name as file b in folder a. It looks at the parts because the joined name
    // has backslashes of its own.
    for (const std::string& part : parts) {
      if (part.find('\\') != std::string::npos)
        throw ToolError(host.string() + ": the file name holds a backslash, which separates folders in "
                        "an archive entry name; rename it first");
    }
    if (auto unsafe = UnsafePathReason(name))
      throw ToolError(host.string() + ": as the entry name " + Quoted(name) + " it would be refused by " +
                      "installs and extraction (" + *unsafe + "); rename it first");
    found.push_back({std::move(name), host});
  }
  // Byte-wise order of the entry names, so the same folder always gives the
  // same archive whatever order the file system lists it in.
  std::sort(found.begin(), found.end(), [](const File& a, const File& b) { return a.name < b.name; });

  // The archive object is made only once the whole folder has been listed and its names checked,
  // so a refused name ends the command before this point.
  std::unique_ptr<BigArchive> archive = BigArchive::Create(archivePath);
  uint64_t bytes = 0;
  for (const File& f : found) {
    auto record = std::make_unique<BigRecord>();
    record->name = f.name;
    // The count before adding is the new record's position, so the entries are numbered from 0 in
    // sorted order.
    record->index = archive->RecordCount();
    record->SetData(ReadEntryFile(f.host.string()));
    // The size is read after SetData, which gives the record its data, and before AddRecord, which
    // takes the record away and leaves the pointer empty.
    bytes += static_cast<uint64_t>(record->size);
    archive->AddRecord(std::move(record));
  }
  SaveBoth(*archive);
  std::printf("wrote %s (%d %s, %llu data bytes) and %s\n", archivePath.c_str(), archive->RecordCount(),
              archive->RecordCount() == 1 ? "entry" : "entries", static_cast<unsigned long long>(bytes),
              BigArchive::HeaderIndexPath(archivePath).c_str());
}

// An empty `name` means that --name was not given. The option's own check refuses an empty value,
// so the two cases cannot be confused.
struct UpdateOptions {
  std::string archive, file, name;
};

// The entry name used when --name is not given: FILE's own file name.
std::string DefaultName(const UpdateOptions& o) {
  if (!o.name.empty()) return o.name;
  // Both separators count on each platform, so kits\k.fsh and kits/k.fsh both give k.fsh. A path
  // without a separator is used whole.
  size_t slash = o.file.find_last_of("\\/");
  return slash == std::string::npos ? o.file : o.file.substr(slash + 1);
}

void Add(const UpdateOptions& o) {
  const std::string name = DefaultName(o);
  // FILE is read before the archive is opened, so an unreadable FILE ends the command with the
  // archive untouched.
  std::vector<uint8_t> data = ReadEntryFile(o.file);
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  // An entry of the same name does not stop the command; it goes on to append a second one after
  // the note.
  if (int existing = archive->FindRecord(name); existing >= 0)
    std::fprintf(stderr,
                 "zorbin: note: %s already has %s; lookups by name find that one first "
                 "(use `zorbin big replace` to change its data)\n",
                 o.archive.c_str(), EntryLabel(existing, archive->RecordAt(existing)->name).c_str());
  auto record = std::make_unique<BigRecord>();
  record->name = name;
  record->index = archive->RecordCount();
  record->SetData(std::move(data));
  // The size is copied for the message below, since the record is moved into the archive on the
  // next line.
  const int32_t size = record->size;
  archive->AddRecord(std::move(record));
  SaveBoth(*archive);
  std::printf("%s: added %s (%d bytes) as entry %d; wrote the archive and %s\n", o.archive.c_str(),
              Quoted(name).c_str(), size, archive->RecordCount() - 1,
              BigArchive::HeaderIndexPath(o.archive).c_str());
}

void Replace(const UpdateOptions& o) {
  const std::string name = DefaultName(o);
  std::vector<uint8_t> data = ReadEntryFile(o.file);
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  const int i = archive->FindRecord(name);
  if (i < 0)
    throw ToolError(o.archive + ": no entry named " + Quoted(name) +
                    " to replace (names are compared ignoring case); nothing was written");
  BigRecord& r = *archive->RecordAt(i);
  // The old size has to be taken before SetData, because `r` refers to the record inside the
  // archive and shows the new size afterwards.
  const int32_t before = r.size;
  r.SetData(std::move(data));
  SaveBoth(*archive);
  // The label uses the record's own name, so the message shows the archive's spelling even when
  // NAME was typed in another case.
  std::printf("%s: replaced the data of %s (%d bytes, was %d); wrote the archive and %s\n",
              o.archive.c_str(), EntryLabel(i, r.name).c_str(), r.size, before,
              BigArchive::HeaderIndexPath(o.archive).c_str());
}

// For CLI11 an empty result means the value is accepted, and other text is the error shown. The
// check runs on a value that was typed, so leaving --name out is still allowed.
const CLI::Validator kNonEmptyName(
    [](std::string& s) { return s.empty() ? std::string("an entry name may not be empty") : std::string(); },
    "");

// An empty DIR would turn the target of data\k.fsh into /data/k.fsh, at the root of the file
// system, because Extract puts "/" between the two.
const CLI::Validator kNonEmptyPath(
    [](std::string& s) { return s.empty() ? std::string("the path may not be empty") : std::string(); },
    "");

void AddUpdateCommand(CLI::App* group, const char* verb, const char* summary, const char* footer,
                      void (*run)(const UpdateOptions&)) {
  // Parsing fills these options after this function has returned, so they cannot be locals. The
  // callback's copy of the pointer keeps them alive as long as the command itself.
  auto o = std::make_shared<UpdateOptions>();
  auto* cmd = group->add_subcommand(verb, summary);
  cmd->footer(footer);
  cmd->add_option("ARCHIVE", o->archive, "BIG archive to change (it must exist)")->required();
  cmd->add_option("FILE", o->file, "File whose bytes become the entry's data")->required();
  cmd->add_option("--name", o->name, "Entry name inside the archive, e.g. data\\kits\\k.fsh "
                                     "(default: FILE's own file name)")
      ->type_name("NAME")
      ->check(kNonEmptyName);
  cmd->callback([o, run] { RunTool([&] { run(*o); }); });
}

}  // namespace

void AddBigCommands(CLI::App& app) {
  auto* group = app.add_subcommand("big", "Look into, unpack and build EA BIG archives");
  // Exactly one verb is required, so a bare `zorbin big` is a usage error rather than a command
  // that does nothing.
  group->require_subcommand(1);

  {
    auto path = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    auto* cmd = group->add_subcommand("list", "List an archive's entries");
    cmd->footer(
        "One line per entry: its position in the directory, the offset and stored size\n"
        "of its data, whether the data is RefPack-compressed (begins 10 FB or 11 FB)\n"
        "with the uncompressed size its header declares, and its name; then a line\n"
        "with the entry count, the stored bytes and the compressed count. Entry names\n"
        "are printed byte for byte; in --json, bytes from 0x80 up become \\u00XX.");
    cmd->add_option("ARCHIVE", *path, "BIG archive")->required();
    cmd->add_flag("--json", *json, "Print one JSON object instead of the table");
    cmd->callback([path, json] { RunTool([&] { List(*path, *json); }); });
  }
  {
    auto o = std::make_shared<ExtractOptions>();
    auto* cmd = group->add_subcommand("extract", "Write an archive's entries as files under a folder");
    cmd->footer(
        "Backslashes in entry names become folders under DIR (created as needed);\n"
        "existing files are replaced. Names are untrusted: before anything is written\n"
        "every chosen name is checked with the install's safe-path rule (no \"..\", no\n"
        "drive or absolute path, no device name such as CON, no part ending in a dot\n"
        "or space) and must name a file; if any fails, each is reported, nothing is\n"
        "written and the exit status is 1. Names that differ only in case land on one\n"
        "file: the first entry wins and later ones are skipped with a note.\n"
        "With --decompress a damaged RefPack entry stops the extraction (status 1).");
    cmd->add_option("ARCHIVE", o->archive, "BIG archive")->required();
    cmd->add_option("DIR", o->dir, "Folder to write into (created if missing)")
        ->required()
        ->check(kNonEmptyPath);
    // CLI11 fills positional words in the order they are registered, so this open-ended list has
    // to come after ARCHIVE and DIR.
    cmd->add_option("NAME", o->names,
                    "Only the entries with these names, ignoring case (default: all); "
                    "a NAME that is not in the archive is an error");
    cmd->add_flag("--decompress", o->decompress,
                  "Write RefPack-compressed entries decoded (others as stored)");
    cmd->callback([o] { RunTool([&] { Extract(*o); }); });
  }
  {
    auto dir = std::make_shared<std::string>();
    auto archive = std::make_shared<std::string>();
    auto* cmd = group->add_subcommand("create", "Build an archive from the files under a folder");
    cmd->footer(
        "Every regular file under DIR becomes one entry, named by its path relative to\n"
        "DIR with backslashes (kits\\k.fsh). Entries are ordered by name, byte by byte\n"
        "(so \"B\" before \"a\"), whatever order the file system lists them in. Files\n"
        "are read into memory whole. Links to files are read as files; links to\n"
        "folders are not followed. ARCHIVE and its .bh are left out when they lie\n"
        "inside DIR. A name that installs would refuse as unsafe is an error. Writes\n"
        "ARCHIVE and its header index (.bh) beside it, each replaced atomically.");
    // DIR is registered first, so here the source folder comes before the archive, unlike the
    // other commands, which begin with ARCHIVE.
    cmd->add_option("DIR", *dir, "Folder of files")->required();
    cmd->add_option("ARCHIVE", *archive, "BIG archive to write")->required();
    cmd->callback([dir, archive] { RunTool([&] { Create(*dir, *archive); }); });
  }
  AddUpdateCommand(group, "add", "Append a file to an archive as a new entry",
                   "The new entry goes last, even when an entry of that name exists (a note says\n"
                   "so: lookups by name find the older one). Rewrites ARCHIVE and its .bh header\n"
                   "index, each replaced atomically: a failed write leaves the old file.",
                   Add);
  AddUpdateCommand(group, "replace", "Replace the data of an archive entry with a file",
                   "Changes the first entry whose name equals NAME ignoring case; its name and\n"
                   "position stay. No such entry is an error (status 1). Rewrites ARCHIVE and its\n"
                   ".bh header index, each replaced atomically: a failed write leaves the old file.",
                   Replace);
}

}  // namespace zorbin::cli
