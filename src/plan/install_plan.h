// What an install of a pack will do, worked out before anything is written.
//
// The plan is the one judgement of a pack: the install run carries it out,
// `verify` reports its problems, `pack create` refuses what it refuses, and the
// install history takes from it the list of files an install will change.
//
// For each record of the script: what it does, the file it writes and what is
// wrong with it, if anything. For the whole run: the distinct files written
// (archives, their ".bh" indexes, loose files and data\fifa.fat) and the
// stretches of consecutive archive records that share one load and one write.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "big/big_archive.h"
#include "pack/install_script.h"

namespace zorbin {

enum class PlanAction {
  kNothing,    // an archive record with another operation: nothing is opened or written
  kLooseFile,  // writes a pack entry as a file in the game folder
  kAdd,        // appends a pack entry to an archive
  kReplace,    // puts a pack entry's data in place of an archive entry's
};

enum class PlanProblemKind {
  kUnsafePath,        // the path written would leave the game folder (or names a folder)
  kNotInPack,         // the entry the record names is not in the pack
  kArchiveUnreadable, // the archive is missing, cannot be read or is damaged
  kNoEntryToReplace,  // the archive holds no entry of that name (nor did an earlier add)
  kNoFolder,          // the folder a loose file goes into does not exist
  kFolderInTheWay,    // a folder stands where a loose file would be written
};

struct PlanProblem {
  PlanProblemKind kind;
  // For people: for a path, why it may not be written (the path is the
  // record's `relative`); otherwise a sentence naming the file, entry and cause.
  std::string detail;
};

struct PlannedRecord {
  PlanAction action = PlanAction::kNothing;
  // Relative to the game folder, as the record spells it: the file this record
  // writes (the archive for add and replace, target + entry name for a loose
  // file); empty when it writes nothing. Messages quote it; the write goes by
  // the file's identity (`file`).
  std::string relative;
  int packEntry = -1;      // position of its entry in the pack, -1 when absent
  int file = -1;           // index into InstallPlan::files of what it writes
  int stretch = -1;        // index into InstallPlan::stretches (archive records)
  // For a replace: the position, in the archive as this record finds it, of the
  // entry whose data is replaced. Adds only append, so a position below the
  // archive's entry count before the install names one of its original entries.
  int replacedPosition = -1;
  // In the order the run meets them; the run stops at the first.
  std::vector<PlanProblem> problems;
};

enum class PlannedFileKind { kArchive, kHeaderIndex, kLooseFile, kFileTable };

// How an install keeps a file's old state, so that it can be put back.
enum class PlannedKeep {
  kNothing,  // the file does not exist, or is never written
  kWhole,    // the old file is copied whole
  kPieces,   // an archive only added to and replaced in: what a rewrite
             // does not copy back (the install history's restore layout)
};

struct PlannedFile {
  // What it holds after the install: a loose file and an archive's ".bh" or
  // the file table at once is what its last write made of it.
  PlannedFileKind kind;
  // The game folder + relative: the one path the run writes it by.
  std::string path;
  // Its identity: relative to the game folder, each existing component as
  // the folder holds it (FolderFiles, resolved_path.h).
  std::string relative;
  bool existsNow = false;
  // For an archive: whether it opened when the plan looked at it.
  bool opens = false;
  // For an archive that opens: its entry count before the install.
  int originalCount = 0;
  // For an archive: the index of its ".bh" in InstallPlan::files.
  int headerIndex = -1;
  // Whether the install replaces or creates it: a record changes it, it is
  // the ".bh" of an archive written, or the file table. An archive that does
  // not open is never written: the run stops there.
  bool written = false;
  PlannedKeep keep = PlannedKeep::kNothing;
};

// Consecutive archive records with byte-equal targets that open an archive:
// one load and one write. Targets X, Y, X give two stretches of X.
struct PlannedStretch {
  size_t first = 0;  // record positions, inclusive
  size_t last = 0;
  int file = -1;     // the archive, in InstallPlan::files
};

// A file that the records name in more than one spelling. It is one file of
// the plan, written under its identity (GameFiles), each record's write in
// the order the run makes them; the journal lists it once.
struct PlannedSpellings {
  std::string identity;
  std::vector<std::pair<size_t, std::string>> spellings;  // each with the first record that has it
  bool archive = false;  // some record adds to it or replaces in it
};

struct InstallPlan {
  std::string gameFolder;
  // The context the game folder's paths resolve in; whatever reads the plan's
  // files (the run, verify, the history) resolves them in it too.
  HostContext host;
  std::vector<PlannedRecord> records;
  // Each file once, however it is spelled (letter case, ".", "..",
  // separators, short names, links): the one list of what an install writes,
  // which the run, verify, the space check and the install history all read.
  std::vector<PlannedFile> files;
  // Without a game folder too, judged by the text alone.
  std::vector<PlannedSpellings> spellings;
  std::vector<PlannedStretch> stretches;

  bool ok() const;
  // The first record with a path problem, or -1: the run refuses the whole
  // pack before it writes anything when there is one.
  int FirstUnsafeRecord() const;
  const PlanProblem* FirstProblem(size_t record) const;
  // data\fifa.fat in `files`, which the install always writes when the plan
  // has a game folder (-1 without one). A pack may write it as a loose file
  // too; it is a table all the same, written last.
  int fileTable = -1;
};

// One sentence for each file the records name in more than one spelling,
// naming the records and spellings (for verify and `pack show`).
std::vector<std::string> SameFileNotes(const InstallPlan& plan);

// Why a file the install writes cannot be written where a folder stands: the
// one text for the plan's loose files, verify and the run.
std::string FolderInTheWay(const std::string& path);

// `gameFolder` is empty (only what the pack itself shows is judged: paths and
// entries) or ends in a separator; archives and folders are then looked at too,
// in `host`.
InstallPlan PlanInstall(const BigArchive& pack, const InstallRecordList& records,
                        const std::string& gameFolder, const HostContext& host);

}  // namespace zorbin
