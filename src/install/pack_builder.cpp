#include "install/pack_builder.h"

#include <algorithm>
#include <map>
#include <memory>

#include "big/big_archive.h"
#include "install/safe_path.h"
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
    if (auto reason = UnsafePathReason(r.target))
      fail(r, "the target \"" + r.target + "\" is unsafe: " + *reason);
    if (r.inArchive == 0) {
      if (auto reason = UnsafePathReason(r.target + r.entryName))
        fail(r, "the loose file would go to \"" + r.target + r.entryName + "\", which is unsafe: " +
                    *reason);
    }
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
    } else if (found->second.record->data.length() != bytes.size() ||
               found->second.record->data.ReadAll(bytes.size()) != bytes) {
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

  pack->RecordAt(0)->SetData(SerializeInstallScript(script));
  if (!pack->Save()) throw *pack->LastFailure();
  return {script.size(), stored.size()};
}

}  // namespace zorbin
