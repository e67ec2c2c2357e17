// `zorbin big list|extract`: looking into BIG archives, for pack authors
// (create, add and replace are in tools_big_build.cpp).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "big/big_archive.h"
#include "text/ascii_case.h"
#include "big/refpack.h"
#include "tools/entry_files.h"
#include "cli/install_host.h"
#include "tools/tools.h"
#include "tools/tools_big.h"
#include "fat/file_table.h"
#include "fat/file_table_layout.h"
#include "pack/pack_manifest.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "text/code_page.h"
#include "platform/folder_walk.h"
#include "platform/host_name.h"
#include "platform/host_path.h"

namespace zorbin::cli {
namespace {

namespace fs = std::filesystem;

// The first bytes of an entry's data, as the file table builder sees them.
struct Head {
  // Zero-filled, and `length` says how many bytes were really read; an entry shorter than
  // kHeadBytes gives a smaller length.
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
  // Reads the head again on each call. List calls HeadOf itself because it needs the same bytes
  // for the declared size.
  const Head h = HeadOf(r);
  return fat_layout::IsCompressedHead(h.bytes, h.length);
}

// ---- list ------------------------------------------------------------------

// A name for a line of its own: byte for byte, unless it holds a control
// character (a line break would split it) or begins with a double quote. Then
// it is written in double quotes with \" \\ and \xHH, as a manifest's quoted
// field, so no name printed bare can be mistaken for an escaped one.
std::string NameLine(const std::string& name, int codePage) {
  // A backslash alone does not call for quotes, so kits\a.fsh stays bare. An empty name counts as
  // plain and gives an empty line, which keeps one line per entry.
  const bool plain = (name.empty() || name[0] != '"') &&
                     std::none_of(name.begin(), name.end(), [](char c) {
                       // Where char is signed, a byte such as F6 is negative and would count as
                       // below 0x20; the cast keeps accented names from being quoted as if they
                       // held control characters.
                       const auto b = static_cast<unsigned char>(c);
                       return b < 0x20 || b == 0x7F;
                     });
  // Quoting works on the stored bytes and comes first; ShownName then turns the result into
  // letters.
  return ShownName(plain ? name : QuotedName(name), codePage);
}

enum class ListFormat { kTable, kJson, kNames };

struct ListOptions {
  std::string archive;
  ListFormat format = ListFormat::kTable;
  int codePage = kDefaultCodePage;
};

void List(const ListOptions& o) {
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  // Names need only the directory, so this format returns before the data of any entry is read.
  if (o.format == ListFormat::kNames) {
    for (int i = 0; i < archive->RecordCount(); ++i)
      std::printf("%s\n", NameLine(archive->RecordAt(i)->name, o.codePage).c_str());
    return;
  }
  const bool json = o.format == ListFormat::kJson;
  uint64_t stored = 0;
  int compressedCount = 0;
  // The ordered kind of JSON keeps keys in the order they are added; the plain kind would sort
  // them by name.
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  if (!json) std::printf("%6s %10s %10s %7s %10s  %s\n", "#", "offset", "size", "refpack", "declared", "name");
  for (int i = 0; i < archive->RecordCount(); ++i) {
    const BigRecord& r = *archive->RecordAt(i);
    const Head head = HeadOf(r);
    const bool compressed = fat_layout::IsCompressedHead(head.bytes, head.length);
    // The size is read from the header only when the test above found one; in other data those
    // bytes would give a meaningless number.
    const uint32_t declared = compressed ? RefPackDeclaredSize(head.bytes, head.length) : 0;
    // Summed in 64 bits, since the sizes of many entries together can pass what 32 bits hold.
    stored += static_cast<uint64_t>(r.size);
    compressedCount += compressed ? 1 : 0;
    if (json) {
      // `declaredSize` is null for an entry that is not compressed, which a reader can tell from a
      // declared size of 0.
      entries.push_back({{"position", i},
                         {"offset", r.offset},
                         {"size", r.size},
                         {"refpack", compressed},
                         {"declaredSize", compressed ? nlohmann::ordered_json(declared) : nullptr},
                         {"name", JsonText(r.name, o.codePage)}});
    } else {
      // The strings made inside the argument list live until printf returns, so their c_str()
      // pointers are valid for the call; moving one to a line of its own would need a named
      // string.
      std::printf("%6d %10d %10d %7s %10s  %s\n", i, r.offset, r.size, compressed ? "yes" : "-",
                  compressed ? std::to_string(declared).c_str() : "-", ShownName(r.name, o.codePage).c_str());
    }
  }
  if (json) {
    // The path is the host's: UTF-8 on POSIX already, the ANSI code page on
    // Windows. Written as ASCII (\uXXXX beyond it), which a console, a file and
    // any JSON reader take alike.
    const nlohmann::ordered_json out = {{"archive", JsonText(o.archive, HostCodePage())},
                                        {"entries", std::move(entries)},
                                        {"entryCount", archive->RecordCount()},
                                        {"storedBytes", stored},
                                        {"compressedCount", compressedCount}};
    // Indents by one space. The `replace` handler puts U+FFFD in place of bytes that are not valid
    // UTF-8; the default handler would throw and lose the whole listing over one name.
    std::printf("%s\n", out.dump(1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    std::printf("%d entries, %llu bytes stored, %d RefPack-compressed\n", archive->RecordCount(),
                static_cast<unsigned long long>(stored), compressedCount);
  }
}

// ---- extract ---------------------------------------------------------------

struct ExtractOptions {
  std::string archive;
  std::string dir = ".";
  // Tells "-C ." from no -C at all, which `dir` cannot since both leave it at ".". Only the
  // messages for an unmatched argument depend on it.
  bool dirGiven = false;
  std::vector<std::string> patterns;
  bool decompress = false;
  int codePage = kDefaultCodePage;
};

std::string ExtractUsage() { return std::string(kProgramName) + " big extract ARCHIVE [NAME|GLOB...] [-C DIR]"; }

// Chooses the entries to write and checks every one of them before a single
// byte is written: an archive is untrusted input, like a pack.
std::vector<EntryFile> PlanExtraction(const BigArchive& archive, const ExtractOptions& o) {
  const EntryPatterns patterns(o.patterns, o.codePage);
  const EntrySelection selection = SelectEntries(archive, patterns);
  // An index in `unmatched` is also one in `o.patterns`, as EntryPatterns keeps the order of the
  // arguments. The first unmatched argument ends the command, before any folder is made.
  for (size_t k : selection.unmatched) {
    const std::string& p = o.patterns[k];
    // The folder to write into used to follow the archive; taken as a name it
    // matches nothing. Say how it is given now rather than "no such entry".
    if (!o.dirGiven && (FolderExists(p, kToolHost) || p.ends_with('/') || p.ends_with('\\')))
      UsageError(std::string(kProgramName) + " big extract: " + QuotedText(p) + " is no entry of " + o.archive +
                 "; the folder to write into is given with -C: " + ExtractUsage());
    throw ToolError(o.archive, std::string("no entry ") + (patterns.IsGlob(k) ? "matches " : "is named ") +
                    QuotedText(p) +
                    " (names are compared ignoring case); nothing was written" +
                    (o.dirGiven ? "" : std::string(". To write into a folder: ") + ExtractUsage()),
                    ErrorKind::kNotFound);
  }
  return PlanEntryFiles(archive, selection.chosen, o.archive, o.codePage);
}

void Extract(const ExtractOptions& o) {
  std::unique_ptr<BigArchive> archive = OpenArchive(o.archive);
  // The plan is complete before the loop starts, so a refused name leaves the output folder
  // untouched. Errors inside the loop come later and can leave earlier entries on disk.
  std::vector<EntryFile> plan = PlanExtraction(*archive, o);
  int decoded = 0;
  for (const EntryFile& p : plan) {
    const BigRecord& r = *archive->RecordAt(p.index);
    const std::string target = PrepareEntryFile(o.dir, p);
    // Without --decompress the first test settles it and the head is not read. With it, entries
    // that are not compressed still take this branch and are written as stored.
    if (!o.decompress || !IsCompressed(r)) {
      AtomicFile out(target, kToolHost);
      r.data.WriteTo(out);
      // Reached only when WriteTo has returned without raising, so an entry that could not be
      // copied in full is not committed.
      out.Commit();
      continue;
    }
    {
      // The decoder takes one contiguous block, so a compressed entry is read into memory whole,
      // unlike the copy above, which hands the data straight to the output file.
      const std::vector<uint8_t> packed = r.data.ReadAll(kEntryLimit);
      const uint8_t* bytes = packed.data();
      const size_t length = packed.size();
      // The output buffer has exactly the size the header declares, and that size is also the
      // bound handed to the decoder.
      std::vector<uint8_t> decompressed(RefPackDeclaredSize(bytes, length));
      RefPackDecodeResult res = RefPackDecode({bytes, length}, decompressed.data(), decompressed.size());
      // Both tests are needed: the decoder may run into a bound, or it may end early without doing
      // so. An entry that declares 1000 bytes and yields 990 fails the second test.
      if (res.boundViolation() || res.produced != decompressed.size())
        throw ToolError(o.archive, EntryLabel(p.index, r.name, o.codePage) +
                        ": damaged RefPack data: it decodes to " + std::to_string(res.produced) +
                        " bytes but declares " + std::to_string(decompressed.size()) +
                        "; extraction stopped there (earlier entries were written)",
                        ErrorKind::kBadFormat);
      ++decoded;
      // Written only after the size check, so a damaged entry leaves no file of its own, though
      // PrepareEntryFile has already created its folders.
      WriteFileAtomically(target, kToolHost, decompressed.data(), decompressed.size());
    }
  }
  // Counts the planned files, so entries skipped for a repeated file name are not included.
  std::printf("%s: extracted %zu %s to %s", o.archive.c_str(), plan.size(),
              plan.size() == 1 ? "entry" : "entries", o.dir.c_str());
  if (o.decompress) std::printf(" (%d decompressed)", decoded);
  std::printf("\n");
}

// PrepareEntryFile joins the folder and the name with "/", so an empty folder would turn "a.fsh"
// into "/a.fsh", at the root of the file system. A message returned here makes the parse fail.
const CLI::Validator kNonEmptyPath(
    [](std::string& s) { return s.empty() ? std::string("the path may not be empty") : std::string(); },
    "");

}  // namespace

void AddBigCommands(CLI::App& app) {
  CLI::App* group = AddToolGroup(app, "big", "Look into, unpack and build EA BIG archives");

  {
    // The options object is shared by the command's callback, the flag callbacks and the
    // references CLI11 holds into it, so it outlives this block and is filled by the time List
    // runs.
    auto o = std::make_shared<ListOptions>();
    auto* cmd = AddTool(group, "list", "List an archive's entries",
        "One line per entry: its position in the directory, the offset and stored size\n"
        "of its data, whether the data is RefPack-compressed (begins 10 FB or 11 FB)\n"
        "with the uncompressed size its header declares, and its name; then a line\n"
        "with the entry count, the stored bytes and the compressed count. Entry names\n"
        "are bytes of the game's code page (--codepage, 1252 by default), printed as\n"
        "the letters they stand for; in --json as \\uXXXX escapes of those letters,\n"
        "so that the output is ASCII whatever reads it. A byte that is no letter of\n"
        "the code page is shown as \\xNN.\n"
        "--names prints only the names, one a line in directory order, for scripts:\n"
        "as letters, except that a name holding a control character (or starting\n"
        "with \") is printed in double quotes with \\\" \\\\ and \\xHH escapes, so that\n"
        "every line is one whole name.",
        o, List);
    cmd->add_option("ARCHIVE", o->archive, "BIG archive")->required();
    // Both flags set the one `format` field during the parse, before the command's own callback.
    auto* json = cmd->add_flag_callback("--json", [o] { o->format = ListFormat::kJson; },
                                        "Print one JSON object instead of the table");
    auto* names = cmd->add_flag_callback("--names", [o] { o->format = ListFormat::kNames; },
                                         "Print only the entry names, one a line");
    // Without this, giving both flags would let one silently override the other; now it is a usage
    // error.
    json->excludes(names);
    AddCodePageOption(cmd, o->codePage);
  }
  {
    auto o = std::make_shared<ExtractOptions>();
    auto* cmd = AddTool(group, "extract", "Write an archive's entries as files (into -C DIR)",
        "Without NAME every entry is written; otherwise the entries that a NAME or\n"
        "GLOB matches. Matching ignores ASCII letter case, as the game looks names up,\n"
        "and takes / and \\ as the same separator. A GLOB is shell-style: * any run of\n"
        "characters (separators included, so kits\\* is everything under kits), ? one\n"
        "character, [abc] [a-z] [!a] one of a set; quote it so the shell leaves it.\n"
        "A NAME or GLOB that matches nothing is an error and nothing is written.\n"
        "Backslashes in entry names become folders under DIR (the current folder by\n"
        "default; created as needed); existing files are replaced. Names are\n"
        "untrusted: before anything is written every chosen name is checked with the\n"
        "install's safe-path rule (no \"..\", no drive or absolute path, no device\n"
        "name such as CON, no part ending in a dot or space) and must name a file; if\n"
        "any fails, each is reported, nothing is written and the exit status is 1.\n"
        "Names that differ only in case land on one file: the first entry wins and\n"
        "later ones are skipped with a note.\n"
        "With --decompress a damaged RefPack entry stops the extraction (status 1).\n"
        "Example: zorbin big extract zdata_05.big 'data\\kits\\*.fsh' -C out",
        o, Extract);
    cmd->add_option("ARCHIVE", o->archive, "BIG archive")->required();
    // A positional that takes any number of values. With none the list stays empty, which
    // SelectEntries reads as a wish for every entry.
    cmd->add_option("NAME", o->patterns,
                    "Entry names or shell-style globs, ignoring case (default: every entry)");
    // The function given to each() runs only when the option is present, so `dirGiven` stays false
    // for the default folder.
    cmd->add_option("-C,--directory", o->dir, "Folder to write into (default: the current folder)")
        ->type_name("DIR")
        ->check(kNonEmptyPath)
        ->each([o](const std::string&) { o->dirGiven = true; });
    cmd->add_flag("--decompress", o->decompress,
                  "Write RefPack-compressed entries decoded (others as stored)");
    AddCodePageOption(cmd, o->codePage);
  }
  // The building tools join the same group, so its rule that a tool must be named covers them as
  // well.
  AddBigBuildCommands(group);
}

}  // namespace zorbin::cli
