#include "pack/load_pack.h"

#include <vector>

#include "pack/pack_problems.h"
#include "platform/error.h"

namespace zorbin {

LoadedPack LoadPack(const std::string& packPath, const HostContext& host) {
  LoadedPack loaded;
  try {
    loaded.archive = BigArchive::Open(packPath, host);
  } catch (const Error& e) {
    loaded.failure = PackLoadFailure::kUnreadable;
    loaded.why = WhyPackUnreadable(packPath, host, e);
    return loaded;
  }
  const BigRecord* script = loaded.archive->RecordAt(loaded.archive->FindRecord("install.exec"));
  if (script == nullptr) {
    loaded.failure = PackLoadFailure::kNoScript;
    loaded.why = WhyPackHasNoScript(packPath);
    return loaded;
  }
  loaded.script = script;
  std::vector<uint8_t> bytes;
  try {
    bytes = script->data.ReadAll(kInstallScriptLimit);
  } catch (const Error& e) {
    loaded.failure = PackLoadFailure::kScriptUnreadable;
    loaded.why = e.what();
    return loaded;
  }
  loaded.scriptBytes = bytes.size();
  ParseInstallScript(loaded.records, bytes.data(), bytes.size());
  return loaded;
}

}  // namespace zorbin
