#include "install/verify.h"

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "big/big_archive.h"
#include "fat/file_table.h"
#include "install/install_script.h"
#include "install/pack_manifest.h"
#include "install/record_path.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/ascii_case.h"
#include "platform/host_path.h"

namespace zorbin {
namespace {

// A game archive as the run would find it: opened once however many records
// name it, with the names earlier add records put into it.
struct ArchiveState {
  std::string host;
  std::unique_ptr<BigArchive> archive;  // null when it cannot be opened
  std::string error;
  std::set<std::string> added;  // folded names
};

class Verifier {
 public:
  Verifier(const std::string& gameFolder, VerifyReport& report)
      : gameFolder_(gameFolder), report_(report) {}

  // The archive at `path`; the first failure to open it is reported once.
  ArchiveState& Archive(const std::string& path, const std::string& context) {
    const std::string host = HostPath(path);
    for (auto& known : archives_) {
      std::error_code ec;
      // Two spellings of one file (letter case, separators) are one archive:
      // the install writes it after the first stretch and reads it back.
      if (known->host == host || std::filesystem::equivalent(known->host, host, ec))
        return *known;
    }
    archives_.push_back(std::make_unique<ArchiveState>());
    ArchiveState& state = *archives_.back();
    state.host = host;
    try {
      state.archive = BigArchive::Open(path);
    } catch (const Error& e) {
      state.error = e.what();
      report_.problems.push_back(context + ": " + state.error);
    }
    return state;
  }

  void Record(size_t i, const InstallRecord& r, const BigArchive& pack) {
    const std::string where = "record " + std::to_string(i) + " (" + FormatManifestLine(r) + ")";
    auto problem = [&](const std::string& text) { report_.problems.push_back(where + ": " + text); };
    const std::string target = r.Target();
    const std::string fileName = r.FileName();
    const BigRecord* src = pack.RecordAt(pack.FindRecord(fileName));

    const RecordPath checked = CheckRecordPath(r, pack);
    const std::string& relative = checked.relative;
    if (checked.unsafe) {
      problem("unsafe path \"" + relative + "\": " + *checked.unsafe +
              " (the installer refuses the whole pack)");
      return;
    }
    if (r.inArchive == 0) {
      if (src == nullptr) {
        problem("\"" + fileName + "\" is not in the pack");
        return;
      }
      if (gameFolder_.empty()) return;
      const std::string path = gameFolder_ + relative;
      const std::string folder = FolderOf(path);
      if (!folder.empty() && !FolderExists(folder))
        problem("the folder \"" + folder + "\" for the loose file does not exist (no folder is "
                "created)");
      else if (FolderExists(path))
        problem("\"" + path + "\" is a folder, not a file");
      else
        writtenFolders_.insert(folder);
      return;
    }
    if (r.operation != kOperationAdd && r.operation != kOperationReplace) return;
    if (src == nullptr) problem("\"" + fileName + "\" is not in the pack");
    if (gameFolder_.empty()) return;
    const std::string path = gameFolder_ + target;
    ArchiveState& state = Archive(path, where + ": the archive cannot be opened");
    writtenFolders_.insert(FolderOf(path));
    if (r.operation == kOperationAdd) {
      state.added.insert(FoldAsciiCase(fileName));
      return;
    }
    if (src == nullptr || state.archive == nullptr) return;
    if (state.archive->FindRecord(src->name) < 0 && !state.added.contains(FoldAsciiCase(src->name)))
      problem("\"" + path + "\" has no entry \"" + src->name + "\" to replace");
  }

  void Table() {
    if (gameFolder_.empty()) return;
    const std::string dataFolder = gameFolder_ + "data\\";
    if (FolderExists(dataFolder)) {
      for (int nn = kFirstZdata; nn <= kLastZdata; ++nn) {
        const std::string path = dataFolder + ZdataArchiveName(nn);
        if (PathExists(path)) Archive(path, "the file table rebuild cannot read an archive");
      }
      writtenFolders_.insert(dataFolder);
    } else {
      report_.problems.push_back("the data folder \"" + dataFolder +
                                 "\" does not exist, so the file table cannot be rebuilt");
    }
    for (const std::string& folder : writtenFolders_) Leftovers(folder);
  }

 private:
  void Leftovers(const std::string& folder) {
    const std::string host = HostPath(folder);
    if (!scanned_.insert(host).second) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(host, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (IsTempFileName(name)) report_.leftovers.push_back(folder + name);
    }
  }

  const std::string& gameFolder_;
  VerifyReport& report_;
  std::vector<std::unique_ptr<ArchiveState>> archives_;
  std::set<std::string> writtenFolders_;
  std::set<std::string> scanned_;
};

}  // namespace

VerifyReport VerifyInstall(const std::string& gameFolder, const std::string& packPath) {
  VerifyReport report;
  if (gameFolder.empty())
    report.problems.push_back("the game was not found (the installer says \"error! fifa not found!!\")");
  std::unique_ptr<BigArchive> pack;
  try {
    pack = BigArchive::Open(packPath);
  } catch (const Error& e) {
    report.problems.push_back(std::string("the pack cannot be read: ") + e.what());
    return report;
  }
  const BigRecord* script = pack->RecordAt(pack->FindRecord("install.exec"));
  if (script == nullptr) {
    report.problems.push_back("the pack \"" + packPath + "\" has no install.exec");
    return report;
  }
  InstallRecordList records;
  try {
    const std::vector<uint8_t> bytes = script->data.ReadAll(kInstallScriptLimit);
    ParseInstallScript(records, bytes.data(), bytes.size());
  } catch (const Error& e) {
    report.problems.push_back(std::string("the pack cannot be read: ") + e.what());
    return report;
  }
  report.records = records.size();
  Verifier verifier(gameFolder, report);
  for (size_t i = 0; i < records.size(); ++i) verifier.Record(i, *records[i], *pack);
  verifier.Table();
  return report;
}

}  // namespace zorbin
