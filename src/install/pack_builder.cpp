#include "install/pack_builder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "big/big_archive.h"
#include "install/install_plan.h"
#include "platform/ascii_case.h"
#include "platform/atomic_file.h"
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

// The records as written, with each folder record replaced by one record per
// file under the folder.
std::vector<ManifestRecord> ExpandFolders(const std::vector<ManifestRecord>& records,
                                          const std::string& manifestFolder, const std::string& packPath,
                                          const std::function<void(const ManifestRecord&, std::string)>& problem) {
  std::error_code ec;
  const fs::path pack = fs::weakly_canonical(fs::path(HostPath(packPath)), ec);
  std::vector<ManifestRecord> out;
  for (const ManifestRecord& r : records) {
    if (!FolderExists(manifestFolder + r.file)) {
      out.push_back(r);
      continue;
    }
    const fs::path root(HostPath(manifestFolder + r.file));
    const std::string prefix = NamePrefix(r.entryName);
    std::vector<ManifestRecord> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file() || IsTempFileName(it->path().filename().string())) continue;
      if (fs::weakly_canonical(it->path(), ec) == pack) continue;  // an earlier output of this manifest
      const std::string relative = it->path().lexically_relative(root).generic_string();
      ManifestRecord one = r;
      one.file = r.file + (r.file.ends_with('/') || r.file.ends_with('\\') ? "" : "/") + relative;
      one.entryName = prefix + EntryNameForFile(relative);
      found.push_back(std::move(one));
    }
    if (found.empty()) problem(r, "the folder \"" + r.file + "\" holds no files");
    std::sort(found.begin(), found.end(),
              [](const ManifestRecord& a, const ManifestRecord& b) { return a.entryName < b.entryName; });
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace

PackSummary CreatePack(const std::vector<ManifestRecord>& manifest,
                       const std::string& manifestFolder, const std::string& sourceName,
                       const std::string& packPath) {
  std::vector<std::string> problems;
  // A folder record's files share its line; one bad target is told once.
  std::set<std::string> told;
  auto problem = [&](const ManifestRecord& r, std::string cause) {
    std::string text = sourceName + ": line " + std::to_string(r.line) + ": " + std::move(cause);
    if (told.insert(text).second) problems.push_back(std::move(text));
  };
  const std::vector<ManifestRecord> records = ExpandFolders(manifest, manifestFolder, packPath, problem);

  InstallRecordList script;
  std::vector<const ManifestRecord*> scriptLines;  // the manifest record of each script record
  auto pack = BigArchive::Create(packPath);
  auto scriptEntry = std::make_unique<BigRecord>();
  scriptEntry->name = "install.exec";
  pack->AddRecord(std::move(scriptEntry));

  // The installer finds entries ignoring letter case, so that is what makes
  // two names one entry.
  struct Stored {
    std::string file;
    BigRecord* record;
  };
  std::map<std::string, Stored> stored;
  for (const ManifestRecord& r : records) {
    if (r.entryName.size() > sizeof(InstallRecord::fileName) - 1) {
      problem(r, "the entry name \"" + r.entryName + "\" is longer than 199 bytes");
      continue;
    }
    const std::string key = FoldAsciiCase(r.entryName);
    if (key == "install.exec") problem(r, "\"install.exec\" is the name of the install script");

    // A file that cannot be read still gives its record, so that the record's
    // paths are judged below like every other's.
    std::vector<uint8_t> bytes;
    bool read = true;
    try {
      MappedFile file = MappedFile::Open(manifestFolder + r.file);
      bytes.assign(file.data(), file.data() + file.size());
    } catch (const Error& e) {
      problem(r, e.what());
      read = false;
    }
    auto found = stored.find(key);
    if (!read) {
    } else if (found == stored.end()) {
      auto entry = std::make_unique<BigRecord>();
      entry->name = r.entryName;
      stored[key] = {r.file, entry.get()};
      entry->SetData(std::move(bytes));
      pack->AddRecord(std::move(entry));
    } else if (found->second.record->data.length() != bytes.size() ||
               found->second.record->data.ReadAll(bytes.size()) != bytes) {
      problem(r, "the entry \"" + r.entryName + "\" is already given the file \"" +
                     found->second.file + "\" with other contents (names are matched ignoring case)");
    }

    auto record = std::make_unique<InstallRecord>();
    SetRecordText(record->fileName, r.entryName);
    SetRecordText(record->target, r.target);
    record->inArchive = r.inArchive;
    record->operation = r.operation;
    script.push_back(std::move(record));
    scriptLines.push_back(&r);
  }

  // The pack is refused for exactly what the installer would refuse in it.
  const InstallPlan plan = PlanInstall(*pack, script, "");
  for (size_t i = 0; i < scriptLines.size(); ++i) {
    for (const PlanProblem& p : plan.records[i].problems) {
      if (p.kind == PlanProblemKind::kUnsafePath)
        problem(*scriptLines[i], "the record would write to \"" + plan.records[i].relative +
                                     "\", which is unsafe (the installer would refuse the pack): " + p.detail);
    }
  }
  if (!problems.empty()) throw PackProblems(sourceName, std::move(problems));

  pack->RecordAt(0)->SetData(SerializeInstallScript(script));
  if (!pack->Save()) throw *pack->LastFailure();
  return {script.size(), stored.size()};
}

}  // namespace zorbin
