#include "install/pack_builder.h"

#include <algorithm>
#include <map>
#include <memory>

#include "big/big_archive.h"
#include "install/install_plan.h"
#include "platform/error.h"
#include "platform/ascii_case.h"
#include "platform/mapped_file.h"

namespace zorbin {

PackSummary CreatePack(const std::vector<ManifestRecord>& records,
                       const std::string& manifestFolder, const std::string& sourceName,
                       const std::string& packPath) {
  auto fail = [&](const ManifestRecord& r, const std::string& cause) {
    throw FormatError(sourceName, "line " + std::to_string(r.line) + ": " + cause);
  };

  InstallRecordList script;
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
    const std::string key = FoldAsciiCase(r.entryName);
    if (key == "install.exec") fail(r, "\"install.exec\" is the name of the install script");

    MappedFile file = MappedFile::Open(manifestFolder + r.file);
    std::vector<uint8_t> bytes(file.data(), file.data() + file.size());
    auto found = stored.find(key);
    if (found == stored.end()) {
      auto entry = std::make_unique<BigRecord>();
      entry->name = r.entryName;
      stored[key] = {r.file, entry.get()};
      entry->SetData(std::move(bytes));
      pack->AddRecord(std::move(entry));
    } else if (found->second.record->data.span().size() != bytes.size() ||
               !std::equal(bytes.begin(), bytes.end(), found->second.record->data.bytes())) {
      fail(r, "the entry \"" + r.entryName + "\" is already given the file \"" +
                  found->second.file + "\" with other contents (names are matched ignoring case)");
    }

    auto record = std::make_unique<InstallRecord>();
    SetRecordText(record->fileName, r.entryName);
    SetRecordText(record->target, r.target);
    record->inArchive = r.inArchive;
    record->operation = r.operation;
    script.push_back(std::move(record));
  }

  // The pack is refused for exactly what the installer would refuse in it.
  const InstallPlan plan = PlanInstall(*pack, script, "");
  for (size_t i = 0; i < records.size(); ++i) {
    for (const PlanProblem& problem : plan.records[i].problems) {
      if (problem.kind == PlanProblemKind::kUnsafePath)
        fail(records[i], "the record would write to \"" + plan.records[i].relative +
                             "\", which is unsafe (the installer would refuse the pack): " + problem.detail);
    }
  }

  pack->RecordAt(0)->SetData(SerializeInstallScript(script));
  if (!pack->Save()) {
    std::string cause = pack->LastError();
    if (cause.starts_with(packPath + ": ")) cause.erase(0, packPath.size() + 2);
    throw FileError(packPath, cause);
  }
  return {script.size(), stored.size()};
}

}  // namespace zorbin
