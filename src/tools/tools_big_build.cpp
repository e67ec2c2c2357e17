// `zorbin big create|add|replace`: building and changing BIG archives, for
// pack authors.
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
#include "text/ascii_case.h"
#include "tools/entry_files.h"
#include "cli/install_host.h"
#include "tools/tools.h"
#include "tools/tools_big.h"
#include "fat/file_table.h"
#include "fat/file_table_layout.h"
#include "pack/pack_manifest.h"
#include "pack/safe_path.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "text/code_page.h"
#include "platform/folder_walk.h"
#include "platform/host_name.h"
#include "platform/host_path.h"

namespace zorbin::cli {
namespace {

namespace fs = std::filesystem;

// Prints every problem and stops before anything is written: an author fixes
// them all in one go instead of one per run.
void StopOnProblems(const std::string& subject, const std::vector<std::string>& problems) {
  // The checks only collect into the list, so callers can run this unconditionally between their
  // last check and their first change; an empty list is the normal case and has no effect.
  if (problems.empty()) return;
  // The details go out one by one here, and the exception carries just the count, such as "3
  // problems; nothing was written". That wording holds because Create and Add call this before
  // SaveArchive, so keep any writing step below the call.
  for (const std::string& p : problems) PrintProblem(p);
  throw ToolError(subject, std::to_string(problems.size()) +
                  (problems.size() == 1 ? " problem" : " problems") + "; nothing was written");
}

// ---- header index ----------------------------------------------------------

// Whether a .bh is written beside an archive that a command writes. The game
// reads header indexes of its own archives only, so a pack or any other archive
// gets none unless asked; a game archive (zdata_NN.big) does, and so does an
// archive that already has one beside it, which would otherwise describe the
// old directory.
enum class HeaderIndexChoice { kAuto, kAlways, kNever };

// Only the part after the last separator counts, and both kinds of separator are accepted on every
// system: data/zdata_05.big is judged as zdata_05.big. ZdataArchiveNumber gives 0 for a name that
// is not one of the game's.
bool IsGameArchiveName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return ZdataArchiveNumber(slash == std::string::npos ? path : path.substr(slash + 1)) != 0;
}

// An explicit flag settles the matter without looking at the disk. Under kAuto the answer depends
// on whether a .bh exists now, so callers evaluate this before SaveArchive runs, while the folder
// is still as the user left it.
bool WritesHeaderIndex(const std::string& archivePath, HeaderIndexChoice choice) {
  if (choice != HeaderIndexChoice::kAuto) return choice == HeaderIndexChoice::kAlways;
  return IsGameArchiveName(archivePath) || PathExists(BigArchive::HeaderIndexPath(archivePath), kToolHost);
}

// Appended to the help of create, add and replace alike. It restates the rule in
// WritesHeaderIndex, so the two have to change together.
constexpr const char* kHeaderIndexHelp =
    "A header index (.bh, \"BINF\") is written beside ARCHIVE when the archive is\n"
    "one of the game's (its file name is zdata_NN.big) or a .bh is already there\n"
    "(it would otherwise describe the old directory); --bh always writes one,\n"
    "--no-bh never does. Packs (files.data) need none.\n";

// The callbacks keep a reference to the choice and run during parsing, after this function has
// returned, so the caller must pass a variable that lives until then. With neither flag the choice
// keeps its kAuto default.
void AddHeaderIndexFlags(CLI::App* cmd, HeaderIndexChoice& choice) {
  auto* always = cmd->add_flag_callback(
      "--bh", [&choice] { choice = HeaderIndexChoice::kAlways; }, "Always write the .bh header index");
  auto* never = cmd->add_flag_callback(
      "--no-bh", [&choice] { choice = HeaderIndexChoice::kNever; }, "Never write the .bh header index");
  // Giving both flags is refused by the parser; otherwise the result would hang on which callback
  // ran last.
  always->excludes(never);
}

// Writes the archive, and its header index when `index`. Returns the tail of
// the summary line: " and <file>.bh" or "".
std::string SaveArchive(BigArchive& archive, bool index) {
  // Save reports failure through its return value and LastFailure; it becomes an exception here,
  // so callers need no check of their own. The archive goes first because the index describes its
  // directory, and a failed save must not leave a new index beside an old archive.
  if (!archive.Save()) throw *archive.LastFailure();
  if (!index) return "";
  if (!archive.SaveHeaderIndex()) {
    const Error& e = *archive.LastFailure();
    // The archive on disk has already changed at this point, so the cause says so. Path, kind and
    // code are carried over, which lets handlers treat the error like the original one.
    throw Error(e.path(), e.cause() + " (the archive itself was written)", e.kind(), e.code());
  }
  // Starts with a space because callers print it directly after their own text, with no separator
  // in the format string.
  return " and " + BigArchive::HeaderIndexPath(archive.Path());
}

// One file that becomes an entry: where its bytes come from ("-" for standard
// input) and the entry name.
struct Source {
  std::string name;
  std::string file;
};

// An entry name from a path as the command line gives it, as tar and zip store
// names: "/" turned into "\", "." parts and doubled separators dropped. A
// leading separator is kept, so that an absolute path is refused as one.
std::string NameFromPath(const std::string& path) {
  // The empty test comes first so that path[0] is never read from an empty path. The leading
  // separator has to be remembered here since splitting into parts loses it: ./data//k.fsh becomes
  // data\k.fsh, while /data/k.fsh becomes \data\k.fsh and can be refused later by CheckNames.
  const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
  return (rooted ? "\\" : "") + JoinParts(NameParts(path), NameParts(path).size(), '\\');
}

// `prefix` and a name under it, one backslash between them.
std::string JoinName(const std::string& prefix, const std::string& rest) {
  if (prefix.empty() || prefix.back() == '\\' || prefix.back() == '/') return prefix + rest;
  return prefix + "\\" + rest;
}

// The command's own outputs, which must not end up inside the archive when
// they lie in the folder it is made from.
std::vector<fs::path> Outputs(const std::string& archive) {
  // The .bh path is listed whatever the flags say, so an index left by an earlier run is kept out
  // too, even under --no-bh.
  return {CanonicalOfHostPath(HostPath(archive, kToolHost)),
          CanonicalOfHostPath(HostPath(BigArchive::HeaderIndexPath(archive), kToolHost))};
}

// Every file under `folder` as a source named `prefix` + its path below the
// folder (see ListFolderFiles).
void CollectFolder(const std::string& folder, const std::string& prefix, const std::string& archive,
                   int codePage, std::vector<Source>& sources, std::vector<std::string>& problems) {
  // Both output lists are appended to, never cleared, so add can call this once per folder and
  // keep what earlier arguments gave. Problems do not stop the files that were listed from being
  // collected.
  FolderListing listing = ListFolderFiles(HostPath(folder, kToolHost), codePage, Outputs(archive));
  problems.insert(problems.end(), listing.problems.begin(), listing.problems.end());
  for (WalkedFile& f : listing.files) sources.push_back({JoinName(prefix, f.name), std::move(f.hostPath)});
}

// The name checks shared by create and add: a name installs and extraction
// would refuse, and two names equal but for letter case (the game finds only
// the first), among the new entries or against `existing` ones.
void CheckNames(const std::vector<Source>& sources, const BigArchive* existing, int codePage,
                std::vector<std::string>& problems) {
  // Maps the folded name to the first source that holds it. The pointers refer into the sources
  // vector, which therefore must not grow or move while this function runs.
  std::map<std::string, const Source*> seen;
  for (const Source& s : sources) {
    const std::string label = StreamLabel(s.file, false);
    // The checks run from worst to mildest and each failure ends the work on that source, so one
    // source yields at most one problem here. A name refused at this point never enters the map,
    // so later names are not compared with it.
    if (auto unsafe = UnsafePathReason(s.name)) {
      problems.push_back(label + ": as the entry name " + QuotedEntryName(s.name, codePage) +
                         " it would be refused by installs and extraction (" + *unsafe + ")");
      continue;
    }
    // The empty test guards the back() calls, which are undefined on an empty string. A trailing
    // separator can come from --as, where the name does not pass through NameFromPath.
    if (s.name.empty() || s.name.back() == '\\' || s.name.back() == '/') {
      problems.push_back(label + ": the entry name " + QuotedEntryName(s.name, codePage) +
                         " names a folder, not a file");
      continue;
    }
    const std::string key = FoldAsciiCase(s.name);
    // Kits\a.fsh and kits\A.FSH fold to the same key. The first stays in the map, so a third
    // spelling is also reported against the first one and not against the second.
    if (auto same = seen.find(key); same != seen.end()) {
      problems.push_back(label + ": the entry name " + QuotedEntryName(s.name, codePage) + " equals " +
                         QuotedEntryName(same->second->name, codePage) + " (from " +
                         StreamLabel(same->second->file, false) +
                         ") but for letter case; the game would find only the first");
      continue;
    }
    seen.emplace(key, &s);
    // Create passes null, since it replaces the whole archive and old entries cannot clash. For
    // add, a record number of 0 or more means the name is taken; the message shows the archive's
    // own spelling, which may differ in case from the new one.
    if (existing != nullptr) {
      if (int i = existing->FindRecord(s.name); i >= 0)
        problems.push_back(label + ": " + existing->Path() + " already has " +
                           EntryLabel(i, existing->RecordAt(i)->name, codePage) +
                           " (names are compared ignoring case; the game would find only the first); "
                           "use `" + kProgramName + " big replace` to change its data");
    }
  }
}

// Reads every source; a file that cannot be read is one more problem.
std::vector<std::vector<uint8_t>> ReadSources(const std::vector<Source>& sources,
                                              std::vector<std::string>& problems) {
  // Runs parallel to the sources: data[i] holds the bytes of sources[i], and AppendEntries pairs
  // them by index alone.
  std::vector<std::vector<uint8_t>> data;
  for (const Source& s : sources) {
    try {
      InputBytes in = ReadInput(s.file, kEntryLimit, kEntryTooLarge);
      // The bytes are copied because the input object ends with this pass of the loop, while the
      // data must last until the archive is saved.
      data.emplace_back(in.data(), in.data() + in.size());
    } catch (const std::exception& e) {
      problems.push_back(e.what());
      // The empty placeholder keeps later indexes in step after a failed read. It cannot reach an
      // archive, because the problem recorded with it makes StopOnProblems throw first.
      data.emplace_back();
    }
  }
  return data;
}

// Appends the sources with their bytes; returns the data bytes added.
uint64_t AppendEntries(BigArchive& archive, const std::vector<Source>& sources,
                       std::vector<std::vector<uint8_t>> data) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    auto record = std::make_unique<BigRecord>();
    record->name = sources[i].name;
    // Taken before AddRecord, so the count is the position the record is about to get: in an
    // archive of 10 entries the first new one has index 10, the next 11.
    record->index = archive.RecordCount();
    record->SetData(std::move(data[i]));
    // Has to stand after SetData, which settles the size, and before AddRecord, which takes the
    // record and leaves the pointer null. The sum is 64-bit because many entries together can
    // exceed the limit that holds for one.
    bytes += static_cast<uint64_t>(record->size);
    archive.AddRecord(std::move(record));
  }
  return bytes;
}

std::string Entries(size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

struct CreateOptions {
  std::string archive, folder;
  HeaderIndexChoice index = HeaderIndexChoice::kAuto;
  int codePage = kDefaultCodePage;
};

// All checks and reads are finished in memory before the archive object is made, so a bad name or
// unreadable file leaves an earlier ARCHIVE alone.
void Create(const CreateOptions& o) {
  // A folder in first place most likely means swapped arguments, so this is tested before FOLDER
  // and answered with the right order instead of a plain file error.
  if (FolderExists(o.archive, kToolHost))
    UsageError(std::string(kProgramName) + " big create: ARCHIVE " + QuotedText(o.archive) +
               " is a folder; the archive comes first, as in tar and zip: " + kProgramName +
               " big create ARCHIVE FOLDER");
  if (!FolderExists(o.folder, kToolHost)) {
    // Separates the two ways FOLDER can fail: an existing file is again a matter of argument order
    // and a usage error, while a path that does not exist is an ordinary not-found error.
    if (PathExists(o.folder, kToolHost))
      UsageError(std::string(kProgramName) + " big create: FOLDER " + QuotedText(o.folder) +
                 " is a file, not a folder; the archive comes first: " + kProgramName +
                 " big create ARCHIVE FOLDER");
    throw ToolError(o.folder, "no such folder", ErrorKind::kNotFound);
  }
  std::vector<std::string> problems;
  std::vector<Source> sources;
  // An earlier output inside FOLDER must not end up inside the new archive.
  CollectFolder(o.folder, "", o.archive, o.codePage, sources, problems);
  // Runs even when collecting found problems, as does the reading below, so that one run reports
  // them all together.
  CheckNames(sources, nullptr, o.codePage, problems);
  std::vector<std::vector<uint8_t>> data = ReadSources(sources, problems);
  StopOnProblems(o.archive, problems);

  std::unique_ptr<BigArchive> archive = BigArchive::Create(o.archive, kToolHost);
  const uint64_t bytes = AppendEntries(*archive, sources, std::move(data));
  const std::string index = SaveArchive(*archive, WritesHeaderIndex(o.archive, o.index));
  std::printf("wrote %s (%s, %llu data bytes)%s\n", o.archive.c_str(), Entries(sources.size()).c_str(),
              static_cast<unsigned long long>(bytes), index.c_str());
}

// Shared by add and replace. Add accepts several files; replace uses exactly one, in a vector
// sized before parsing. An empty name means that --as was not given, which is unambiguous because
// kNonEmptyName refuses an empty one on the command line.
struct UpdateOptions {
  std::string archive;
  std::vector<std::string> files;
  std::string name;
  HeaderIndexChoice index = HeaderIndexChoice::kAuto;
  int codePage = kDefaultCodePage;
};

// What `add` appends: each FILE named as given (see NameFromPath), or NAME; a
// folder stands for every file under it, named below FILE's name or NAME.
std::vector<Source> SourcesToAdd(const UpdateOptions& o, std::vector<std::string>& problems) {
  std::vector<Source> sources;
  std::vector<std::string> files;
  for (const std::string& argument : o.files) {
    std::vector<std::string> matched = ExpandFileArgument(argument);
    files.insert(files.end(), matched.begin(), matched.end());
  }
  // Counted after expansion, so a pattern that matches three files is refused together with --as
  // although it is one argument. A folder still counts as one here; the name then becomes the
  // prefix of its files.
  if (!o.name.empty() && files.size() != 1)
    UsageError(std::string(kProgramName) + " big add: --as NAME names one entry, but " +
               std::to_string(files.size()) + " files were given");
  for (const std::string& file : files) {
    const std::string name = GameNameOfArgument(o.name.empty() ? NameFromPath(file) : o.name, o.codePage);
    // Tested before any look at the disk, since the argument for standard input is not a path and
    // would otherwise be reported as a missing file. It also has no path to take a name from,
    // hence the need for --as.
    if (IsStdStream(file)) {
      if (o.name.empty())
        UsageError(std::string(kProgramName) +
                   " big add: FILE - (standard input) needs --as NAME for its entry name");
      sources.push_back({name, file});
    } else if (FolderExists(file, kToolHost)) {
      // CollectFolder returns no count, so comparing sizes shows whether this folder gave
      // anything. Looking at the size alone would miss an empty folder that follows other files.
      const size_t before = sources.size();
      CollectFolder(file, name, o.archive, o.codePage, sources, problems);
      if (sources.size() == before) problems.push_back(file + ": the folder holds no files");
    } else if (!PathExists(file, kToolHost)) {
      // Recorded rather than thrown, so the remaining arguments are still examined. Only the usage
      // errors above end the run at once.
      problems.push_back(file + ": no such file");
    } else {
      sources.push_back({name, file});
    }
  }
  return sources;
}

void Add(const UpdateOptions& o) {
  // Opened before the sources are gathered because CheckNames compares the new names with the
  // entries already there.
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  std::vector<std::string> problems;
  std::vector<Source> sources = SourcesToAdd(o, problems);
  CheckNames(sources, archive.get(), o.codePage, problems);
  std::vector<std::vector<uint8_t>> data = ReadSources(sources, problems);
  StopOnProblems(o.archive, problems);

  // Must be read before AppendEntries raises the count. With 10 entries and 3 added, this is 10
  // and the summary says entries 10 to 12, the last being the new count less one.
  const int first = archive->RecordCount();
  const uint64_t bytes = AppendEntries(*archive, sources, std::move(data));
  const std::string index = SaveArchive(*archive, WritesHeaderIndex(o.archive, o.index));
  if (sources.size() == 1) {
    std::printf("%s: added %s (%llu bytes) as entry %d; wrote the archive%s\n", o.archive.c_str(),
                QuotedEntryName(sources[0].name, o.codePage).c_str(), static_cast<unsigned long long>(bytes), first,
                index.c_str());
  } else {
    std::printf("%s: added %s (%llu bytes) as entries %d to %d; wrote the archive%s\n", o.archive.c_str(),
                Entries(sources.size()).c_str(), static_cast<unsigned long long>(bytes), first,
                archive->RecordCount() - 1, index.c_str());
  }
}

// Handles a single entry, so there is no problem list: each failure throws directly. CheckNames is
// not needed, as the entry keeps its stored name and no new one comes in.
void Replace(const UpdateOptions& o) {
  // front() is valid because AddBigBuildCommands gives the vector one element before parsing.
  const std::vector<std::string> files = ExpandFileArgument(o.files.front());
  if (files.size() != 1)
    UsageError(std::string(kProgramName) + " big replace: " + o.files.front() + " matches " +
               std::to_string(files.size()) + " files; it replaces one entry");
  const std::string& file = files.front();
  if (IsStdStream(file) && o.name.empty())
    UsageError(std::string(kProgramName) +
               " big replace: FILE - (standard input) needs --as NAME for the entry to replace");
  const std::string name = GameNameOfArgument(o.name.empty() ? NameFromPath(file) : o.name, o.codePage);
  // The new bytes are read completely before the archive is opened, so a failing input ends the
  // command with the archive untouched.
  InputBytes in = ReadInput(file, kEntryLimit, kEntryTooLarge);
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  const int i = archive->FindRecord(name);
  if (i < 0)
    throw ToolError(o.archive, "no entry named " + QuotedEntryName(name, o.codePage) +
                    " to replace (names are compared ignoring case); nothing was written",
                    ErrorKind::kNotFound);
  // A reference into the archive's own record, so SetData changes what SaveArchive writes; name
  // and position stay as they are.
  BigRecord& r = *archive->RecordAt(i);
  // The old size is kept for the summary, because SetData overwrites it.
  const int32_t before = r.size;
  r.SetData(std::vector<uint8_t>(in.data(), in.data() + in.size()));
  const std::string index = SaveArchive(*archive, WritesHeaderIndex(o.archive, o.index));
  std::printf("%s: replaced the data of %s (%d bytes, was %d); wrote the archive%s\n", o.archive.c_str(),
              EntryLabel(i, r.name, o.codePage).c_str(), r.size, before, index.c_str());
}

// For a CLI11 validator, a returned empty string means accepted and any other text is the error
// shown. Create has no such option; add and replace both depend on this check to tell a missing
// --as from an empty one.
const CLI::Validator kNonEmptyName(
    [](std::string& s) { return s.empty() ? std::string("an entry name may not be empty") : std::string(); },
    "");

}  // namespace

// Options are bound to fields of shared objects rather than locals, because parsing happens after
// this function has returned. Each command has its own object, so values and defaults do not mix
// between them.
void AddBigBuildCommands(CLI::App* group) {
  {
    auto o = std::make_shared<CreateOptions>();
    auto* cmd = AddTool(group, "create", "Build an archive from the files under a folder",
        std::string(
        "The archive comes first, as in tar and zip. Every regular file under FOLDER\n"
        "becomes one entry, named by its path relative to FOLDER with backslashes\n"
        "(kits\\k.fsh). Entries are ordered by name, byte by byte (so \"B\" before\n"
        "\"a\"), whatever order the file system lists them in. Files are read into\n"
        "memory whole. Links to files are read as files; links to folders are not\n"
        "followed. ARCHIVE and its .bh are left out when they lie inside FOLDER.\n"
        "Refused, all reported at once and nothing written: a name that installs would\n"
        "refuse as unsafe, a file name holding a backslash, two names equal but for\n"
        "letter case (the game finds only the first), a file that cannot be read.\n"
        "ARCHIVE is replaced atomically. Names go in as bytes of the game's code page\n"
        "(--codepage, 1252 by default), from every system alike: a file named with an\n"
        "o umlaut is stored with the byte F6; a name the code page cannot hold is\n"
        "refused.\n") + kHeaderIndexHelp,
        o, Create);
    cmd->add_option("ARCHIVE", o->archive, "BIG archive to write")->required();
    cmd->add_option("FOLDER", o->folder, "Folder of files")->required();
    AddHeaderIndexFlags(cmd, o->index);
    AddCodePageOption(cmd, o->codePage);
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    auto* cmd = AddTool(group, "add", "Append files to an archive as new entries",
        std::string(
        "Each FILE's entry name is its path as given, with / turned into \\ and ./\n"
        "parts dropped (run it from the folder the names start at: `big add\n"
        "zdata_05.big data/kits/k.fsh` adds data\\kits\\k.fsh), or NAME with --as,\n"
        "which takes one FILE only. A FILE that is a folder adds every file under it,\n"
        "named by its path below the folder, after FILE's name or NAME. FILE - reads\n"
        "standard input and needs --as. The new entries go last. Refused, all\n"
        "reported at once and nothing written: the name checks of `big create`, and\n"
        "a name the archive already has, ignoring case (the game would find only the\n"
        "first; `big replace` changes an entry's data). ARCHIVE is replaced\n"
        "atomically: a failed write leaves the old file. Names are stored in the\n"
        "game's code page, as for `big create`. In zorbin-cli.exe a FILE with * or ?\n"
        "stands for every file it matches (ignoring case, sorted), as cmd.exe leaves\n"
        "that to the program; one that matches nothing is an error.\n") + kHeaderIndexHelp,
        o, Add);
    cmd->add_option("ARCHIVE", o->archive, "BIG archive to change (it must exist)")->required();
    // Bound to the whole vector, so the option takes one or more values; required() rules out an
    // empty list.
    cmd->add_option("FILE", o->files, "Files (or folders) whose bytes become new entries; - for standard input")
        ->required();
    cmd->add_option("--as,--name", o->name, "Entry name of the one FILE, e.g. data\\kits\\k.fsh "
                                            "(a folder's: the prefix of its names)")
        ->type_name("NAME")
        ->check(kNonEmptyName);
    AddHeaderIndexFlags(cmd, o->index);
    AddCodePageOption(cmd, o->codePage);
  }
  {
    auto o = std::make_shared<UpdateOptions>();
    // Must precede the FILE option below, which binds to front(); that is undefined on an empty
    // vector. The vector may not be resized afterwards, since the option keeps a reference to its
    // element.
    o->files.resize(1);
    auto* cmd = AddTool(group, "replace", "Replace the data of an archive entry with a file",
        std::string(
        "Changes the first entry whose name equals NAME ignoring case (by default\n"
        "FILE's path as given, / turned into \\); its name and position stay. No such\n"
        "entry is an error (status 1). FILE - reads standard input and needs --as.\n"
        "ARCHIVE is replaced atomically: a failed write leaves the old file.\n") + kHeaderIndexHelp,
        o, Replace);
    cmd->add_option("ARCHIVE", o->archive, "BIG archive to change (it must exist)")->required();
    // Bound to one string instead of the vector, which makes the parser accept a single FILE where
    // add takes many.
    cmd->add_option("FILE", o->files.front(), "File whose bytes become the entry's data; - for standard input")
        ->required();
    cmd->add_option("--as,--name", o->name, "Name of the entry to replace, e.g. data\\kits\\k.fsh")
        ->type_name("NAME")
        ->check(kNonEmptyName);
    AddHeaderIndexFlags(cmd, o->index);
    AddCodePageOption(cmd, o->codePage);
  }
}

}  // namespace zorbin::cli
