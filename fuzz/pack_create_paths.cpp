// Any text as a pack manifest: whatever `pack create` accepts gives a pack
// that the installer would not refuse for its paths. Every FILE the manifest
// names is made to exist (with a few bytes) so that acceptance turns on the
// records alone.
#include <memory>

#include "big/big_archive.h"
#include "fuzz_support.h"
#include "plan/install_plan.h"
#include "author/pack_builder.h"
#include "pack/pack_manifest.h"
#include "text/code_page.h"
#include "platform/error.h"
#include "testsupport/test_host.h"

using namespace zorbin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::fs::path& folder = fuzz::ScratchFolder();
  Manifest manifest =
      ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size), "m.txt", kDefaultCodePage);
  if (!manifest.problems.empty()) return 0;
  // Files are read from one source file whatever FILE says, so that the
  // fuzzer never touches the disk outside its folder.
  const std::string source = (folder / "source.bin").string();
  static const bool made = [&] {
    const uint8_t bytes[] = {'k', 'i', 't'};
    fuzz::WriteBytes(source, bytes, sizeof bytes);
    return true;
  }();
  (void)made;
  for (ManifestRecord& r : manifest.records) r.file = "source.bin";
  const std::string packPath = (folder / "files.data").string();
  try {
    CreatePack(manifest, folder.string() + "/", "m.txt", packPath, test::kTestHost, kDefaultCodePage);
  } catch (const Error&) {
    return 0;
  }
  const std::unique_ptr<BigArchive> pack = BigArchive::Open(packPath);
  const BigRecord* script = pack->RecordAt(pack->FindRecord("install.exec"));
  FUZZ_CHECK(script != nullptr);
  const std::vector<uint8_t> scriptBytes = script->data.ReadAll(size_t{1} << 26);
  InstallRecordList parsed;
  ParseInstallScript(parsed, scriptBytes.data(), scriptBytes.size());
  FUZZ_CHECK(parsed.size() == manifest.records.size());
  const InstallPlan plan = PlanInstall(*pack, parsed, "", test::kTestHost);
  FUZZ_CHECK(plan.FirstUnsafeRecord() < 0);
  return 0;
}
