#include "install/pack_problems.h"

#include <cstring>
#include <memory>

#include "platform/error_advice.h"
#include "platform/source_file.h"

namespace zorbin {
namespace {

// Packs are handed around as downloads, and the download is often the ZIP
// archive the pack came in, not the pack.
bool IsZipArchive(const std::string& path, const HostContext& host) {
  try {
    const std::shared_ptr<SourceFile> file = SourceFile::Open(path, host);
    uint8_t magic[4] = {};
    return file->ReadAt(0, magic, sizeof magic) == sizeof magic &&
           (std::memcmp(magic, "PK\x03\x04", 4) == 0 || std::memcmp(magic, "PK\x05\x06", 4) == 0);
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::string WhyPackUnreadable(const std::string& packPath, const HostContext& host, const Error& e) {
  if (e.kind() == ErrorKind::kWrongFormat && IsZipArchive(packPath, host))
    return packPath + ": this is a ZIP archive: unpack it, the pack is the files.data inside";
  return WithAdvice(e, host);
}

std::string WhyPackHasNoScript(const std::string& packPath) {
  return packPath + ": it has no install.exec, so it is no kit pack (only a BIG archive)";
}

}  // namespace zorbin
