// `zorbin fat build|dump`: the game's file table on its own.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "big/big_archive.h"
#include "tools/tools.h"
#include "fat/file_key.h"
#include "fat/file_table.h"
#include "fat/file_table_reader.h"
#include "text/code_page.h"
#include "platform/host_name.h"
#include "platform/host_path.h"

namespace zorbin::cli {
namespace {

// Build and NameIndex both form their paths here, so the summary and the name lookup probe the
// same files.
std::string DataArchivePath(const std::string& dataDir, int number) {
  return dataDir + "/" + ZdataArchiveName(number);
}

struct BuildOptions {
  std::string dataDir, out;
};

void Build(const BuildOptions& o) {
  if (!FolderExists(o.dataDir, kToolHost)) throw ToolError(o.dataDir, "no such folder", ErrorKind::kNotFound);
  // Passes the folder with a trailing slash, unlike the bare form that DataArchivePath takes.
  BuildFileTable(o.out, o.dataDir + "/", kToolHost);
  std::vector<std::string> used;
  // Serves the summary only: the table is already written, and this looks for the archives again
  // just to name them. With numbers 1 and 3 present the text reads zdata_01.big, zdata_03.big.
  for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
    if (PathExists(DataArchivePath(o.dataDir, nn), kToolHost)) used.push_back(ZdataArchiveName(nn));
  }
  // Reads the finished file back, so the entry count printed is the one stored in the table and
  // not a count kept while building.
  FileTable table = ReadFileTable(o.out, kToolHost);
  std::string from;
  for (const std::string& name : used) from += (from.empty() ? "" : ", ") + name;
  std::printf("wrote %s: %u entries from %s\n", o.out.c_str(), table.entryCount,
              used.empty() ? "no archives (none of zdata_01.big to zdata_18.big is there)"
                           : from.c_str());
}

// Packs the 8 key bytes into an integer for hashing. Copying avoids the alignment and aliasing
// trouble of a pointer cast. The value depends on the host's byte order, so use it only for
// lookups within one run; Dump prints the key from its bytes.
uint64_t KeyWord(const FileKey& key) {
  uint64_t v;
  std::memcpy(&v, key.bytes, 8);
  return v;
}

// Entry names found in the archives, by key. A key can stand for several
// entries (the same name in two archives, or a hash collision); the one in
// the table entry's own archive and position is preferred.
class NameIndex {
 public:
  // Opens each zdata archive present and keys its names in one pass, so that Find needs no file
  // access. Absent archives are skipped. Places under one key end up in order of archive number,
  // then position, and Find relies on that for ties.
  explicit NameIndex(const std::string& dataDir) {
    for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
      const std::string path = DataArchivePath(dataDir, nn);
      if (!PathExists(path, kToolHost)) continue;
      std::unique_ptr<BigArchive> archive = OpenArchive(path);
      for (int i = 0; i < archive->RecordCount(); ++i) {
        const std::string& name = archive->RecordAt(i)->name;
        // The name is copied into the place because the reference points into an archive that is
        // closed at the end of this pass.
        byKey_[KeyWord(MakeFileKey(name))].push_back({nn, static_cast<uint32_t>(i), name});
      }
    }
  }

  std::optional<std::string> Find(const FileTableEntry& e) const {
    auto it = byKey_.find(KeyWord(e.key));
    if (it == byKey_.end()) return std::nullopt;
    // A key enters the map only together with a place, so the list found is never empty.
    const Place* best = &it->second.front();
    // Starts below the lowest possible score, and the comparison is strict, so among equals the
    // earliest place wins.
    int bestScore = -1;
    for (const Place& p : it->second) {
      // Position counts only within the right archive, which leaves the scores 0, 2 and 3. For a
      // table entry in archive 5 at position 12, a place at 5/12 scores 3, one at 5/40 scores 2
      // and one at 3/12 scores 0.
      int score = (p.archive == e.archive ? 2 : 0) + (p.archive == e.archive && p.position == e.position ? 1 : 0);
      if (score > bestScore) {
        best = &p;
        bestScore = score;
      }
    }
    // Even a best score of 0 gives a name: the key matches, though the entry was found in another
    // archive than the table says.
    return best->name;
  }

 private:
  struct Place {
    int archive;
    uint32_t position;
    std::string name;
  };
  std::unordered_map<uint64_t, std::vector<Place>> byKey_;
};

// An empty names field means that --names was not given, and Dump then leaves names out of its
// output altogether.
struct DumpOptions {
  std::string table, names;
  bool json = false;
  int codePage = kDefaultCodePage;  // of the names the archives hold
};

void Dump(const DumpOptions& o) {
  FileTable t = ReadFileTable(o.table, kToolHost);
  // Stays unset without --names, since filling it means opening up to 18 archives. Whether it is
  // set also decides below if the name column and the name fields appear.
  std::optional<NameIndex> names;
  if (!o.names.empty()) {
    if (!FolderExists(o.names, kToolHost)) throw ToolError(o.names, "no such folder", ErrorKind::kNotFound);
    names.emplace(o.names);
  }
  // Gathered before the listing but printed after it, so the notes do not get lost above a long
  // table.
  const std::vector<std::string> odd = FileTableOddities(t);
  size_t compressed = 0, named = 0;
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  // The column widths here have to match those of the row format in the loop. JSON output skips
  // the heading so that nothing but the object reaches standard output.
  if (!o.json) {
    std::printf("%6s  %-23s  %7s %8s %10s %7s%s\n", "#", "key", "archive", "position", "size", "refpack",
                names ? "  name" : "");
  }
  for (size_t i = 0; i < t.entries.size(); ++i) {
    const FileTableEntry& e = t.entries[i];
    compressed += e.compressed != 0 ? 1 : 0;
    std::optional<std::string> name;
    if (names) name = names->Find(e);
    named += name ? 1 : 0;
    const std::string key = HexBytes(e.key.bytes, 8);
    if (o.json) {
      // The braces around the archive number widen it to unsigned and refuse a narrowing
      // conversion at compile time.
      nlohmann::ordered_json entry = {{"key", key},
                                      {"position", e.position},
                                      {"size", e.size},
                                      {"archive", unsigned{e.archive}},
                                      {"compressed", e.compressed != 0}};
      // Three cases stay distinct: no name field without --names, null when no entry has the key,
      // otherwise the name. The plain listing shows a question mark where this gives null.
      if (names) entry["name"] = name ? nlohmann::ordered_json(JsonText(*name, o.codePage)) : nullptr;
      entries.push_back(std::move(entry));
    } else {
      std::printf("%6zu  %s  %7u %8u %10u %7s", i, key.c_str(), unsigned{e.archive}, e.position, e.size,
                  e.compressed != 0 ? "yes" : "-");
      if (names) std::printf("  %s", name ? PrintableGameText(GameText(*name), o.codePage).c_str() : "?");
      std::printf("\n");
    }
  }
  if (o.json) {
    // The ordered JSON type keeps fields in the order written here. The entries are moved out, so
    // everything after this must use the separate counters and not that array.
    nlohmann::ordered_json out = {{"table", JsonText(o.table, HostCodePage())},
                                  {"fixedBytes", HexBytes(t.fixedBytes, 4)},
                                  {"slotCount", t.slotNames.size()},
                                  {"separator", t.separator},
                                  {"entrySize", t.entrySize},
                                  {"entryCount", t.entryCount},
                                  {"endMarker", t.endMarker},
                                  {"trailingBytes", t.trailingBytes},
                                  {"entries", std::move(entries)}};
    if (names) out["namesFound"] = named;
    out["compressedCount"] = compressed;
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default would throw and lose the whole output. Other characters outside ASCII are escaped.
    std::printf("%s\n", out.dump(1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    // The total is the count stored in the table, while the compressed and named figures were
    // tallied from the entries in the loop.
    std::printf("%u entries, %zu RefPack-compressed", t.entryCount, compressed);
    if (names) std::printf(", %zu of them named from %s", named, o.names.c_str());
    std::printf("\n");
  }
  // These are notes and not failures: the command has already printed its result and still ends
  // normally.
  for (const std::string& s : odd) PrintProblem("note: " + o.table + ": " + s);
}

}  // namespace

// As with the big commands, each tool binds its options to a shared object, because the values are
// filled in after this function returns.
void AddFatCommands(CLI::App& app) {
  CLI::App* group = AddToolGroup(app, "fat", "Build or inspect the game's file table (fifa.fat)");
  {
    auto o = std::make_shared<BuildOptions>();
    auto* cmd = AddTool(group, "build", "Build a file table from the zdata archives of a folder",
        "Does what the end of an install does: lists every entry of zdata_01.big to\n"
        "zdata_18.big in DATA_DIR (missing ones are skipped) under the key of its name,\n"
        "with the uncompressed size of RefPack entries. OUT is replaced atomically: if\n"
        "an archive cannot be read, the error names it and OUT stays as it was.",
        o, Build);
    cmd->add_option("DATA_DIR", o->dataDir, "The game's data folder")->required();
    cmd->add_option("OUT", o->out, "Table to write, e.g. DATA_DIR/fifa.fat")->required();
  }
  {
    auto o = std::make_shared<DumpOptions>();
    auto* cmd = AddTool(group, "dump", "List the entries of a file table",
        "One line per entry: the 8 key bytes as stored, the archive number NN\n"
        "(zdata_NN.big), the position in that archive's directory, the size\n"
        "(uncompressed for RefPack entries) and the compressed flag; then a summary.\n"
        "The table holds keys, not names; --names recovers names by keying every entry of\n"
        "the zdata archives in DATA_DIR (\"?\" or null when no entry has that key).\n"
        "Unusual header fields are reported as notes on standard error. A table that\n"
        "does not fit its own counts is an error (status 1).",
        o, Dump);
    cmd->add_option("FAT", o->table, "File table, e.g. data/fifa.fat")->required();
    cmd->add_option("--names", o->names, "Data folder whose zdata archives give the entry names")
        ->type_name("DATA_DIR");
    cmd->add_flag("--json", o->json, "Print one JSON object instead of the table");
    AddCodePageOption(cmd, o->codePage);
  }
}

}  // namespace zorbin::cli
