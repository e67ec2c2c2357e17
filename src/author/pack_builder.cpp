#include "author/pack_builder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "big/big_archive.h"
#include "fsh/fsh_create.h"
#include "fsh/picture_file.h"
#include "history/history.h"
#include "plan/install_plan.h"
#include "text/ascii_case.h"
#include "platform/atomic_file.h"
#include "platform/folder_walk.h"
#include "platform/host_name.h"
#include "platform/host_path.h"
#include "platform/mapped_file.h"

namespace zorbin {

PackProblems::PackProblems(const std::string& sourceName, std::vector<std::string> problems)
    : FormatError(sourceName, std::to_string(problems.size()) +
                                  (problems.size() == 1 ? " problem" : " problems") +
                                  "; nothing was written"),
      problems_(std::move(problems)) {}

namespace {

namespace fs = std::filesystem;

// A folder record's entry name as the prefix of the names under it: "/" as
// "\", "." and empty parts dropped. A leading separator stays, so that an
// absolute prefix is still refused as one.
std::string NamePrefix(const std::string& name) {
  std::string prefix = !name.empty() && (name[0] == '\\' || name[0] == '/') ? "\\" : "";
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') {
      part.push_back(name[i]);
      continue;
    }
    if (!part.empty() && part != ".") prefix += part + "\\";
    part.clear();
  }
  return prefix;
}

// Gathers the problems of one manifest, each once: a folder record's files
// share its line, and one bad target is told once.
class Problems {
 public:
  Problems(const std::string& sourceName, const NameShown& shown) : sourceName_(sourceName), shown_(shown) {}
  // A name of the game as the message shows it.
  std::string Shown(const std::string& name) const { return shown_ ? shown_(GameText(name)) : name; }
  void Add(const ManifestRecord& r, const std::string& cause) { Add(r.line, LineText(r, cause)); }
  void Add(int line, std::string text) {
    if (told_.insert(text).second) list_.push_back({line, std::move(text)});
  }
  std::string LineText(const ManifestRecord& r, const std::string& cause) const {
    return sourceName_ + ": line " + std::to_string(r.line) + ": " + cause;
  }
  bool empty() const { return list_.empty(); }
  // In the manifest's line order, whichever check found them.
  std::vector<std::string> InLineOrder() const {
    std::vector<ManifestProblem> sorted = list_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ManifestProblem& a, const ManifestProblem& b) { return a.line < b.line; });
    std::vector<std::string> texts;
    for (ManifestProblem& p : sorted) texts.push_back(std::move(p.text));
    return texts;
  }

 private:
  const std::string& sourceName_;
  const NameShown& shown_;
  std::set<std::string> told_;
  std::vector<ManifestProblem> list_;
};

bool IsShapeFileName(const std::string& name) { return FoldAsciiCase(name).ends_with(".fsh"); }

// A record that makes a picture into a shape file on the way into the pack.
bool EncodesPicture(const ManifestRecord& r) { return IsPictureFileName(r.file) && IsShapeFileName(r.entryName); }

// A folder's or pattern's picture, when the record says how to encode
// pictures, goes in as a shape file named after it: art/home.png as
// kits\home.fsh.
void NameAsShapeFile(ManifestRecord& one) {
  if (!one.HasPictureOptions() || !IsPictureFileName(one.file)) return;
  const size_t dot = one.entryName.find_last_of('.');
  if (dot != std::string::npos && one.entryName.find_first_of("\\/", dot) == std::string::npos)
    one.entryName.resize(dot);
  one.entryName += ".fsh";
}

// The records of the files under a folder record's folder.
void ExpandFolder(const ManifestRecord& r, const std::string& manifestFolder, const HostContext& host,
                  int codePage, const fs::path& pack, Problems& problems, std::vector<ManifestRecord>& out) {
  const std::string prefix = NamePrefix(r.entryName);
  const FolderListing listing = ListFolderFiles(HostPath(manifestFolder + r.file, host), codePage, {pack});
  for (const std::string& p : listing.problems) problems.Add(r, p);
  if (listing.files.empty() && listing.problems.empty())
    problems.Add(r, "the folder \"" + r.file + "\" holds no files");
  for (const WalkedFile& f : listing.files) {
    ManifestRecord one = r;
    one.file = r.file + "/" + f.below;
    one.entryName = prefix + f.name;
    NameAsShapeFile(one);
    out.push_back(std::move(one));
  }
}

// The records of what a FILE with wildcards matches: each a record as if
// the manifest had named it (a folder among them expanded later).
void ExpandPattern(const ManifestRecord& r, const std::string& manifestFolder, int codePage,
                   Problems& problems, std::vector<ManifestRecord>& out) {
  std::string pattern = r.file;
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  const fs::path base = FsPathOfHostPath(manifestFolder.empty() ? "." : manifestFolder);
  const std::vector<fs::path> matches = MatchWildcards(base / FsPathOfHostPath(pattern));
  if (matches.empty()) problems.Add(r, "FILE \"" + r.file + "\" matches no file");
  // With `as NAME` the names start below the pattern's first wild part.
  fs::path fixed = base;
  for (const fs::path& part : FsPathOfHostPath(pattern)) {
    if (HasWildcards(HostPathOfFsPath(part).value_or("*"))) break;
    fixed /= part;
  }
  for (const fs::path& match : matches) {
    std::optional<std::string> file = HostPathOfFsPath(match.lexically_relative(base));
    std::string name;
    bool ok = file.has_value();
    for (const fs::path& part : match.lexically_relative(r.named ? fixed : base)) {
      std::optional<GameText> game = GameNameOfHostName(part, codePage);
      if (!game) ok = false;
      else if (game->bytes() != ".") name += (name.empty() ? "" : "\\") + game->bytes();
    }
    if (!ok) {
      problems.Add(r, "FILE \"" + r.file + "\" matches a file whose name has a character that code page " +
                          std::to_string(codePage) + " (or the system's narrow paths) cannot hold; rename it");
      continue;
    }
    ManifestRecord one = r;
    one.file = *file;
    one.entryName = r.named ? NamePrefix(r.entryName) + name : name;
    NameAsShapeFile(one);
    out.push_back(std::move(one));
  }
}

// The records as written, with each pattern replaced by what it matches and
// each folder record by one record per file under the folder.
std::vector<ManifestRecord> ExpandRecords(const std::vector<ManifestRecord>& records,
                                          const std::string& manifestFolder, const std::string& packPath,
                                          const HostContext& host, int codePage, Problems& problems) {
  const fs::path pack = CanonicalOfHostPath(HostPath(packPath, host));
  std::vector<ManifestRecord> matched;
  for (const ManifestRecord& r : records) {
    if (HasWildcards(r.file)) ExpandPattern(r, manifestFolder, codePage, problems, matched);
    else matched.push_back(r);
  }
  std::vector<ManifestRecord> out;
  for (const ManifestRecord& r : matched) {
    if (FolderExists(manifestFolder + r.file, host)) {
      ExpandFolder(r, manifestFolder, host, codePage, pack, problems, out);
    } else {
      if (r.HasPictureOptions() && !EncodesPicture(r))
        problems.Add(r, "format, mipmaps and like are for a picture (.png .bmp .tga .psd .jpg .jpeg) that goes "
                        "into the pack as a shape file (an entry named *.fsh)");
      out.push_back(r);
    }
  }
  return out;
}

// The folders a fresh game has, where a loose file can go: the installer
// writes into folders and does not make them.
bool IsGameFolder(const std::string& folder) {
  std::string key = FoldAsciiCase(folder);
  // ".\" is the game folder itself, as Windows reads the joined path.
  while (key.starts_with(".\\") || key.starts_with("./")) key.erase(0, 2);
  return key.empty() || key == "data\\" || key == "data/";
}

std::vector<std::string> LooseFolderWarnings(const std::vector<ManifestRecord>& records, Problems& lines) {
  std::vector<std::string> warnings;
  std::set<std::string> told;
  for (const ManifestRecord& r : records) {
    if (r.inArchive != 0) continue;
    const std::string path = r.target + r.entryName;
    // The installer joins target and name as they are: "data" and
    // "readme.txt" make "datareadme.txt" in the game folder.
    if (LooseTargetLacksSeparator(r.target)) {
      warnings.push_back(lines.LineText(r, "the loose target \"" + lines.Shown(r.target) +
                                               "\" does not end in a backslash, so the file is written as \"" +
                                               lines.Shown(path) + "\" (write \"" + lines.Shown(r.target) +
                                               "\\\" for a folder)"));
      continue;
    }
    const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    if (IsGameFolder(folder) || !told.insert(FoldAsciiCase(folder)).second) continue;
    warnings.push_back(lines.LineText(r, "the loose file \"" + lines.Shown(path) + "\" goes into the folder \"" +
                                             lines.Shown(folder) +
                                             "\", which the game does not have; the installer makes no "
                                             "folders, so an install fails unless the player made it"));
  }
  return warnings;
}

// The pack's entries and its script: each distinct name stored once, a record
// per manifest record.
struct PackContents {
  std::unique_ptr<BigArchive> pack;
  InstallRecordList script;
  std::vector<const ManifestRecord*> scriptLines;  // the manifest record of each script record
  size_t files = 0;
};

// The shape file a picture record gives; raises zorbin::Error naming the
// picture (or its `like` file).
std::vector<uint8_t> EncodePictureRecord(const ManifestRecord& r, std::vector<uint8_t> picture,
                                         const std::string& manifestFolder, const HostContext& host, int codePage,
                                         const Problems& problems) {
  FshCreateOptions options;
  options.shown = [&problems](const GameText& name) { return problems.Shown(name.bytes()); };
  if (!r.format.empty()) options.format = ParseFshFormat(r.format);
  if (r.mipmaps == "auto") options.mipmaps = kAutoMipmaps;
  else if (!r.mipmaps.empty()) options.mipmaps = std::stoi(r.mipmaps);
  FshShape like;
  if (!r.like.empty()) {
    MappedFile file = MappedFile::Open(manifestFolder + r.like, host);
    if (file.size() > kFshMaxFileBytes)
      throw FormatError(r.like, std::to_string(file.size()) + " bytes is larger than a shape file may be");
    like = ReadFshShape({file.data(), file.size()}, r.like, options.shown);
    options.like = &like;
    options.likeLabel = r.like;
  }
  FshPictureSource source{r.file, std::move(picture), std::nullopt};
  if (options.like == nullptr) {
    // The first four letters of the picture's name, in the game's bytes.
    const fs::path stem = FsPathOfHostPath(r.file).stem();
    const std::optional<GameText> name = GameNameOfHostName(stem, codePage);
    if (!name || name->empty())
      throw FormatError(r.file, "its name gives no image name that code page " + std::to_string(codePage) +
                                    " can hold; rename it");
    source.name = name->bytes().substr(0, 4);
  }
  return CreateFsh({std::move(source)}, options);
}

PackContents GatherContents(const std::vector<ManifestRecord>& records, const std::string& manifestFolder,
                            const std::string& packPath, const HostContext& host, int codePage, Problems& problems) {
  PackContents c;
  c.pack = BigArchive::Create(packPath, host);
  auto scriptEntry = std::make_unique<BigRecord>();
  scriptEntry->name = "install.exec";
  c.pack->AddRecord(std::move(scriptEntry));

  // The installer finds entries ignoring letter case, so that is what makes
  // two names one entry.
  struct Stored {
    std::string file;
    BigRecord* record;
  };
  std::map<std::string, Stored> stored;
  for (const ManifestRecord& r : records) {
    if (r.entryName.size() > sizeof(InstallRecord::fileName) - 1) {
      problems.Add(r, "the entry name \"" + problems.Shown(r.entryName) + "\" is longer than 199 bytes");
      continue;
    }
    const std::string key = FoldAsciiCase(r.entryName);
    if (key == "install.exec") problems.Add(r, "\"install.exec\" is the name of the install script");

    // A file that cannot be read still gives its record, so that the record's
    // paths are judged like every other's.
    std::vector<uint8_t> bytes;
    bool read = true;
    try {
      MappedFile file = MappedFile::Open(manifestFolder + r.file, host);
      bytes.assign(file.data(), file.data() + file.size());
      if (EncodesPicture(r)) bytes = EncodePictureRecord(r, std::move(bytes), manifestFolder, host, codePage, problems);
    } catch (const Error& e) {
      problems.Add(r, e.what());
      read = false;
    }
    auto found = stored.find(key);
    if (!read) {
    } else if (found == stored.end()) {
      auto entry = std::make_unique<BigRecord>();
      entry->name = r.entryName;
      stored[key] = {r.file, entry.get()};
      entry->SetData(std::move(bytes));
      c.pack->AddRecord(std::move(entry));
    } else if (found->second.record->data.length() != bytes.size() ||
               found->second.record->data.ReadAll(bytes.size()) != bytes) {
      problems.Add(r, "the entry \"" + problems.Shown(r.entryName) + "\" is already given the file \"" +
                          found->second.file +
                          "\" with other contents (names are matched ignoring case)");
    }

    auto record = std::make_unique<InstallRecord>();
    SetRecordText(record->fileName, r.entryName);
    SetRecordText(record->target, r.target);
    record->inArchive = r.inArchive;
    record->operation = r.operation;
    c.script.push_back(std::move(record));
    c.scriptLines.push_back(&r);
  }
  c.files = stored.size();
  return c;
}

// Why a path of the game, judged without a game, leads into the install
// history's folder, or nullopt. The install decides by where a path leads in
// the game at hand; without one, by its spelling: the first part of it (after
// "." parts; ".." is refused anyway) is the history's folder, in any letter
// case, or a short name Windows may give it ("ZORBIN~1").
std::optional<std::string> IntoHistoryBySpelling(const std::string& relative) {
  std::string first;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find_first_of("\\/", start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (end == relative.size()) return std::nullopt;  // a file of the game folder itself
    first = FoldAsciiCase(part);
    break;
  }
  const bool shortName = first.size() > 7 && first.starts_with("zorbin~") &&
                         first.find_first_not_of("0123456789", 7) == std::string::npos;
  if (first != FoldAsciiCase(kHistoryFolderName) && !shortName) return std::nullopt;
  return std::string("it lies in the install history's folder (") + kHistoryFolderName +
         (shortName ? ", by its short name" : "") + "), which only zorbin writes";
}

// The pack is refused for exactly what the installer would refuse in it.
void CheckAsTheInstallerWould(const PackContents& c, const HostContext& host, Problems& problems) {
  const InstallPlan plan = PlanInstall(*c.pack, c.script, "", host);
  auto refuse = [&](size_t i, const std::string& why) {
    problems.Add(*c.scriptLines[i], "the record would write to \"" + problems.Shown(plan.records[i].relative) +
                                        "\", which is unsafe (the installer would refuse the pack): " +
                                        problems.Shown(why));
  };
  for (size_t i = 0; i < c.scriptLines.size(); ++i) {
    bool unsafe = false;
    for (const PlanProblem& p : plan.records[i].problems) {
      if (p.kind != PlanProblemKind::kUnsafePath) continue;
      refuse(i, p.detail);
      unsafe = true;
    }
    if (unsafe) continue;
    if (std::optional<std::string> why = IntoHistoryBySpelling(plan.records[i].relative)) refuse(i, *why);
  }
}

}  // namespace

PackSummary CreatePack(const Manifest& manifest, const std::string& manifestFolder,
                       const std::string& sourceName, const std::string& packPath, const HostContext& host,
                       int codePage, const NameShown& shown) {
  Problems problems(sourceName, shown);
  for (const ManifestProblem& p : manifest.problems) problems.Add(p.line, p.text);
  const std::vector<ManifestRecord> records =
      ExpandRecords(manifest.records, manifestFolder, packPath, host, codePage, problems);
  PackContents contents = GatherContents(records, manifestFolder, packPath, host, codePage, problems);
  CheckAsTheInstallerWould(contents, host, problems);
  if (!problems.empty()) throw PackProblems(sourceName, problems.InLineOrder());

  PackSummary summary{contents.script.size(), contents.files, LooseFolderWarnings(records, problems)};
  contents.pack->RecordAt(0)->SetData(SerializeInstallScript(contents.script));
  if (!contents.pack->Save()) throw *contents.pack->LastFailure();
  return summary;
}

}  // namespace zorbin
